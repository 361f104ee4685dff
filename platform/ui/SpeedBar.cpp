/*
 * Draws a tool bar of speed items, groups them into named sections and lets the user drag the bar
 * to the top or bottom of its parent. Items and sections are looked up in the widget tree on
 * demand, so no list has to be kept in step. LayoutItems() moves items out of a section's widget
 * onto the bar and keeps only the section's name, which Section() turns back into the section.
 * Items read button size, options and hint setting from the bar above them. Button sizes are held
 * in design units and pass through ScaleDesign() where used.
 */
#include "SpeedBar.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include "Canvas.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "Desktop.h"
#include "StdCtrls.h"

namespace {
// Searches the whole tree below the bar, so items still inside a section are found too. The list
// is a copy, so reparenting items while looping over it does not disturb the loop.
QList<TSpeedItem*> ItemsOf(const QWidget* bar)
{
    return bar->findChildren<TSpeedItem*>();
}

[[noreturn]] void IndexError(int index)
{
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

// ---------------------------------------------------------------- section

TSpeedbarSection::TSpeedbarSection(QWidget* parent) : QWidget(parent), TComponent(nullptr)
{
    // A name for a group of items; nothing to see.
    hide();
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Climbs to the nearest bar and asks each item for its section, since items end up as children of
// the bar and not of the section.
int TSpeedbarSection::Count() const
{
    const TSpeedBar* bar = nullptr;
    for (QWidget* p = parentWidget(); p && !bar; p = p->parentWidget())
        bar = dynamic_cast<TSpeedBar*>(p);
    if (!bar)
        return 0;
    int n = 0;
    for (int i = 0; i < bar->ItemCount(); ++i)
        if (bar->Items(i)->Section() == this)
            ++n;
    return n;
}

// The counter advances only on items of this section, so index counts within it. A negative or too
// large index, or no bar at all, ends in the exception.
TSpeedItem* TSpeedbarSection::Items(int index) const
{
    const TSpeedBar* bar = nullptr;
    for (QWidget* p = parentWidget(); p && !bar; p = p->parentWidget())
        bar = dynamic_cast<TSpeedBar*>(p);
    int n = 0;
    if (bar)
        for (int i = 0; i < bar->ItemCount(); ++i)
            if (bar->Items(i)->Section() == this && n++ == index)
                return bar->Items(i);
    IndexError(index);
}

// ---------------------------------------------------------------- bar

TSpeedBar::TSpeedBar(QWidget* parent) : QWidget(parent), TComponent(nullptr)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(ScaleDesign(FBtnHeight + 2 * FBtnOffsetVert));
}

void TSpeedBar::SetBoundLines(int lines)
{
    // Unknown bits are dropped before the comparison, so they alone cause no repaint.
    lines &= blTop | blBottom | blLeft | blRight;
    if (lines == FBoundLines)
        return;
    FBoundLines = lines;
    update();
}

void TSpeedBar::SetOptions(int options)
{
    if (options == FOptions)
        return;
    FOptions = options;
    // Items read the options from the bar when they paint, so they need a repaint of their own.
    for (TSpeedItem* item : ItemsOf(this))
        item->update();
    update();
}

void TSpeedBar::SetBtnWidth(int w)
{
    if (w < 1 || w == FBtnWidth)
        return;
    FBtnWidth = w;
    LayoutItems();
}

void TSpeedBar::SetBtnHeight(int h)
{
    if (h < 1 || h == FBtnHeight)
        return;
    FBtnHeight = h;
    LayoutItems();
}

void TSpeedBar::SetBtnOffsetHorz(int v)
{
    if (v < 0 || v == FBtnOffsetHorz)
        return;
    FBtnOffsetHorz = v;
    LayoutItems();
}

void TSpeedBar::SetBtnOffsetVert(int v)
{
    if (v < 0 || v == FBtnOffsetVert)
        return;
    FBtnOffsetVert = v;
    LayoutItems();
}

int TSpeedBar::SectionCount() const
{
    return static_cast<int>(findChildren<TSpeedbarSection*>().size());
}

TSpeedbarSection* TSpeedBar::Sections(int index) const
{
    const QList<TSpeedbarSection*> sections = findChildren<TSpeedbarSection*>();
    if (index < 0 || index >= sections.size())
        IndexError(index);
    return sections[index];
}

int TSpeedBar::ItemCount() const { return static_cast<int>(ItemsOf(this).size()); }

TSpeedItem* TSpeedBar::Items(int index) const
{
    const QList<TSpeedItem*> items = ItemsOf(this);
    if (index < 0 || index >= items.size())
        IndexError(index);
    return items[index];
}

// Sets sizes but no new positions. A repeated run finds the items already moved out of their
// sections and only resizes them.
void TSpeedBar::LayoutItems()
{
    setFixedHeight(ScaleDesign(FBtnHeight + 2 * FBtnOffsetVert));
    const QSize size(ScaleDesign(FBtnWidth), ScaleDesign(FBtnHeight));
    for (TSpeedItem* item : ItemsOf(this)) {
        // Items placed inside a section's widget belong to the bar itself:
        // positions are the bar's, the section is just a name.
        if (auto* section = dynamic_cast<TSpeedbarSection*>(item->parentWidget())) {
            // setParent() puts a widget at (0, 0) and hides it, so position and hidden state are
            // saved first and restored after.
            const QPoint pos = item->pos();
            const bool hidden = item->isHidden();
            item->setParent(this);
            item->move(pos);
            // Only the object name is kept, so sections need distinct names for their items to be
            // told apart.
            item->SetSection(section);
            item->setVisible(!hidden);
        }
        item->resize(size);
    }
    updateGeometry();
}

void TSpeedBar::Loaded()
{
    TComponent::Loaded();
    LayoutItems();
}

QSize TSpeedBar::sizeHint() const
{
    int right = 0;
    for (TSpeedItem* item : ItemsOf(this))
        right = std::max(right, item->x() + item->width());
    return QSize(right + ScaleDesign(FBtnOffsetHorz), ScaleDesign(FBtnHeight + 2 * FBtnOffsetVert));
}

// A minimum width of 0 lets a layout make the bar narrower than its items.
QSize TSpeedBar::minimumSizeHint() const { return QSize(0, ScaleDesign(FBtnHeight + 2 * FBtnOffsetVert)); }

void TSpeedBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const int w = width(), h = height();
    // Etched lines: a dark line with a light one inside it.
    if (FBoundLines & blTop) {
        painter.fillRect(0, 0, w, 1, dark);
        painter.fillRect(0, 1, w, 1, light);
    }
    // With a height of 30 the dark line is at 28 and the light one at 29, so here the light line
    // is the outermost. The right edge does the same.
    if (FBoundLines & blBottom) {
        painter.fillRect(0, h - 2, w, 1, dark);
        painter.fillRect(0, h - 1, w, 1, light);
    }
    if (FBoundLines & blLeft) {
        painter.fillRect(0, 0, 1, h, dark);
        painter.fillRect(1, 0, 1, h, light);
    }
    if (FBoundLines & blRight) {
        painter.fillRect(w - 2, 0, 1, h, dark);
        painter.fillRect(w - 1, 0, 1, h, light);
    }
}

// Accepting the press makes the bar the mouse grabber, so the release reaches it even when the
// pointer has left it. The bar stays in place until then.
void TSpeedBar::mousePressEvent(QMouseEvent* event)
{
    if ((FOptions & sbAllowDrag) && event->button() == Qt::LeftButton) {
        FDragging = true;
        setCursor(Qt::SizeAllCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TSpeedBar::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TSpeedBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (!FDragging || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    FDragging = false;
    unsetCursor();
    event->accept();
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const QPoint at = parent->mapFromGlobal(event->globalPosition().toPoint());
    // The parent's midline decides: at a height of 600, y 301 docks at the bottom and y 300 at the
    // top.
    const bool bottom = at.y() > parent->height() / 2;
    if (bottom != FAtBottom)
        DockAt(bottom);
}

// Works only in a vertical box layout that holds the bar; otherwise it returns before FAtBottom
// changes, so the flag matches the last move made.
void TSpeedBar::DockAt(bool bottom)
{
    QWidget* parent = parentWidget();
    auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr;
    if (!box || (box->direction() != QBoxLayout::TopToBottom && box->direction() != QBoxLayout::BottomToTop))
        return;
    const int from = box->indexOf(this);
    if (from < 0)
        return;
    // Taken out before counting, so the index fits the remaining entries. From bar, client, status
    // bar two are left; the status bar is last, so to drops from 2 to 1 and the bar lands between
    // them.
    box->removeWidget(this);
    int to = 0;
    if (bottom) {
        to = box->count();
        // Above a status bar that closes the layout.
        if (to > 0)
            if (QWidget* last = box->itemAt(to - 1)->widget(); last && dynamic_cast<TStatusBar*>(last))
                --to;
    }
    box->insertWidget(to, this);
    FAtBottom = bottom;
}

// ---------------------------------------------------------------- item

TSpeedItem::TSpeedItem(QWidget* parent) : QToolButton(parent), TComponent(nullptr)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    resize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] { FireEvent(OnClick, this); });
}

// The caption is not painted; it serves as the accessible name.
void TSpeedItem::SetCaption(const std::string& caption)
{
    FCaption = caption;
    setAccessibleName(QString::fromStdString(caption));
}

// The tooltip gets the result of GetShortHint(), while FHint keeps the whole string.
void TSpeedItem::SetHint(const std::string& hint)
{
    FHint = hint;
    setToolTip(QString::fromStdString(GetShortHint(hint)));
}

TSpeedBar* TSpeedItem::SpeedBar() const
{
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* bar = dynamic_cast<TSpeedBar*>(p))
            return bar;
    return nullptr;
}

// Tries a section that is still the parent, then the one with the stored name, then the bar's
// first section. An item without a name, or with one that is not found, therefore counts to the
// first section.
TSpeedbarSection* TSpeedItem::Section() const
{
    if (auto* section = dynamic_cast<TSpeedbarSection*>(parentWidget()))
        return section;
    TSpeedBar* bar = SpeedBar();
    if (!bar)
        return nullptr;
    const QList<TSpeedbarSection*> sections = bar->findChildren<TSpeedbarSection*>();
    for (TSpeedbarSection* s : sections)
        if (!FSectionName.isEmpty() && s->objectName() == FSectionName)
            return s;
    return sections.isEmpty() ? nullptr : sections.first();
}

void TSpeedItem::SetSection(TSpeedbarSection* section)
{
    FSectionName = section ? section->objectName() : QString();
}

void TSpeedItem::SetLeft(int left) { move(ScaleDesign(left), y()); }

void TSpeedItem::SetTop(int top) { move(x(), ScaleDesign(top)); }

// The strip is kept whole and split when painted, so strip and glyph count may be set in either
// order.
void TSpeedItem::SetGlyph(const QImage& strip)
{
    FGlyph = strip;
    update();
}

void TSpeedItem::SetGlyphResource(const QString& path)
{
    FGlyphResource = path;
    const TBitmap bitmap = LoadResourceBitmap(path);
    SetGlyph(bitmap.Empty() ? QImage() : ToQImage(bitmap));
}

void TSpeedItem::SetNumGlyphs(int count)
{
    if (count < 1 || count > 4 || count == FNumGlyphs)
        return;
    FNumGlyphs = count;
    update();
}

// Image 0 is the normal state and image 1 the disabled one; further images are not used. With
// sbGrayedBtns set, an enabled item also shows the disabled look until the mouse is over it.
QImage TSpeedItem::CurrentGlyph() const
{
    const std::vector<QImage> images = SplitGlyphs(FGlyph, FNumGlyphs);
    if (images.empty())
        return QImage();
    const TSpeedBar* bar = SpeedBar();
    const bool grayed = bar && (bar->Options() & sbGrayedBtns);
    const bool useDisabled = !isEnabled() || (grayed && !FMouseIn);
    if (!useDisabled)
        return images[0];
    if (images.size() > 1)
        return images[1];
    // No disabled image of its own: a grey copy of the normal one.
    QImage grey = images[0].convertToFormat(QImage::Format_ARGB32);
    // ARGB32 stores one QRgb per pixel, which the cast relies on. Pure red (255, 0, 0) becomes
    // grey 87; alpha is kept, so transparent parts stay transparent.
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return grey;
}

void TSpeedItem::Click() { click(); }

QSize TSpeedItem::sizeHint() const
{
    const TSpeedBar* bar = SpeedBar();
    return bar ? QSize(ScaleDesign(bar->BtnWidth()), ScaleDesign(bar->BtnHeight())) : QSize(ScaleDesign(24), ScaleDesign(23));
}

// Without a bar the options are 0, so the item is filled and raised. A pressed or checked item is
// sunken; a raised edge needs an enabled item and, on a flat bar, the mouse over it.
void TSpeedItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TSpeedBar* bar = SpeedBar();
    const int options = bar ? bar->Options() : 0;
    const bool flat = options & sbFlatBtns;
    const bool transparent = options & sbTransparentBtns;
    const QRect r = rect();
    if (!transparent)
        painter.fillRect(r, palette().button());
    const bool down = isDown() || isChecked();
    if (down)
        qDrawShadePanel(&painter, r, palette(), true, 1);
    else if (isEnabled() && (!flat || FMouseIn))
        qDrawShadePanel(&painter, r, palette(), false, 1);
    const QImage glyph = CurrentGlyph();
    if (!glyph.isNull()) {
        // Centred: a 16 pixel glyph in 24 pixels starts at 4. When down it shifts by one pixel
        // along with the sunken panel.
        QPoint at((r.width() - glyph.width()) / 2, (r.height() - glyph.height()) / 2);
        if (down)
            at += QPoint(1, 1);
        painter.drawImage(at, glyph);
    }
}

void TSpeedItem::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    // CurrentGlyph() and the flat edge depend on this flag, hence the repaint here and on leaving.
    FMouseIn = true;
    update();
}

void TSpeedItem::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    FMouseIn = false;
    update();
}

// Returning true keeps QToolButton from showing the tip; ignoring the event lets Qt offer it to
// the parent.
bool TSpeedItem::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const TSpeedBar* bar = SpeedBar();
        if ((bar && !bar->ShowHint()) || toolTip().isEmpty()) {
            event->ignore();
            return true;
        }
    }
    return QToolButton::event(event);
}
