/*
 * Lays out and paints a row of text panels, with a size grip at the right end. The panel list owns
 * the panels, and each panel points back to its bar so that a new text or width requests a
 * repaint. No rectangle is stored: PanelRect adds up the widths from the left on each call and
 * paintEvent asks for them again, so a changed text, width or font shows at the next paint. The
 * grip is handled apart from the panels, on show, on resize and when its flag changes.
 */
#include "ComCtrls.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSizeGrip>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include <algorithm>

#include "Desktop.h"

// ---------------------------------------------------------------- panels

void TStatusPanel::SetText(const std::string& text)
{
    if (text == FText)
        return;
    FText = text;
    if (FBar)
        FBar->update();
}

void TStatusPanel::SetWidth(int width)
{
    // Clamped before the comparison, so -5 on a panel already at 0 counts as no change.
    width = std::max(0, width);
    if (width == FWidth)
        return;
    FWidth = width;
    if (FBar)
        FBar->PanelsChanged();
}

TStatusPanel& TStatusPanels::operator[](int index)
{
    // Checked before the cast, since a negative index would become a huge size_t.
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return *FPanels[static_cast<size_t>(index)];
}

const TStatusPanel& TStatusPanels::operator[](int index) const
{
    return const_cast<TStatusPanels&>(*this)[index];
}

TStatusPanel& TStatusPanels::Add()
{
    // The constructor is private, so make_unique could not call it. Panels are allocated one by
    // one: a returned reference survives further Add calls, but not Clear or SetPanelWidthsText.
    FPanels.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(FBar)));
    FBar->PanelsChanged();
    return *FPanels.back();
}

void TStatusPanels::Clear()
{
    FPanels.clear();
    FBar->PanelsChanged();
}

// ---------------------------------------------------------------- bar

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent), TComponent(nullptr)
{
    setFixedHeight(ScaleDesign(19));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FGrip = new QSizeGrip(this);
    FGrip->hide();
}

TStatusBar::~TStatusBar() = default;

namespace {
// Each panel is a sunken box; a gap separates it from the next one, and
// its text keeps off the box's edges.
constexpr int PanelGap = 2;
constexpr int TextLeft = 3, TextRight = 2;
}  // namespace

TRect TStatusBar::PanelRect(int index) const
{
    if (index < 0 || index >= FPanels.Count())
        return {};
    // Widths are design widths, scaled for the screen; a text that does
    // not fit widens its panel, since a number cut short reads as another.
    const QFontMetrics metrics(font());
    int left = 0, right = 0;
    for (int i = 0; i <= index; ++i) {
        left = right;
        // The gap belongs to the panel on its left. A text 40 pixels wide needs 40 + 3 + 2 + 2 =
        // 47, so a panel with a scaled width of 30 is shown 47 wide.
        const int need = metrics.horizontalAdvance(QString::fromStdString(FPanels[i].Text())) + TextLeft + TextRight +
                         PanelGap;
        right = left + std::max(ScaleDesign(FPanels[i].Width()), FPanels[i].Text().empty() ? 0 : need);
    }
    // The last panel takes what is left of the bar.
    if (index == FPanels.Count() - 1)
        right = std::max(left, width());
    // If earlier panels already pass the end of the bar, say left is 220 on a bar of 200, the last
    // panel gets width 0 instead of a negative one.
    return Rect(left, 0, right, height());
}

TRect TStatusBar::PanelTextRect(int index) const
{
    const TRect r = PanelRect(index);
    if (r.Width() <= 0)
        return r;
    // A panel from 0 to 80 that is not the last has its text from 3 to 76.
    const int gap = index == FPanels.Count() - 1 ? 0 : PanelGap;
    return Rect(r.Left + TextLeft, 3, r.Right - gap - TextRight, height() - 1);
}

void TStatusBar::SetSizeGrip(bool value)
{
    if (value == FSizeGrip)
        return;
    FSizeGrip = value;
    PlaceGrip();
}

QString TStatusBar::PanelWidthsText() const
{
    QStringList widths;
    for (int i = 0; i < FPanels.Count(); ++i)
        widths << QString::number(FPanels[i].Width());
    return widths.join(',');
}

void TStatusBar::SetPanelWidthsText(const QString& widths)
{
    // Fills the list directly instead of through Add, so the bar is notified once at the end. The
    // old panels go, and their texts with them.
    FPanels.FPanels.clear();
    for (const QString& part : widths.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int w = part.trimmed().toInt(&ok);
        auto panel = std::unique_ptr<TStatusPanel>(new TStatusPanel(this));
        // "80,x,-5" gives widths 80, 50 and 0; an empty part, as in "80,,100", makes no panel.
        panel->FWidth = ok ? std::max(0, w) : 50;
        FPanels.FPanels.push_back(std::move(panel));
    }
    PanelsChanged();
}

QSize TStatusBar::sizeHint() const { return QSize(200, ScaleDesign(19)); }

void TStatusBar::PanelsChanged() { update(); }

void TStatusBar::PlaceGrip()
{
    if (!FGrip)
        return;
    const QWidget* w = window();
    // A window whose minimum and maximum sizes are equal cannot be resized, so it gets no grip.
    const bool sizeable = w && w->minimumSize() != w->maximumSize() && !w->isMaximized();
    const bool show = FSizeGrip && sizeable;
    if (show) {
        const QSize s = FGrip->sizeHint();
        FGrip->setGeometry(width() - s.width(), height() - s.height(), s.width(), s.height());
        FGrip->raise();
    }
    FGrip->setVisible(show);
}

void TStatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceGrip();
}

void TStatusBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    PlaceGrip();
}

void TStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.window());
    for (int i = 0; i < FPanels.Count(); ++i) {
        const TRect r = PanelRect(i);
        QRect box(r.Left, 2, r.Width() - (i == FPanels.Count() - 1 ? 0 : PanelGap), height() - 2);
        if (box.width() <= 0 || box.left() >= width())
            continue;
        qDrawShadePanel(&painter, box, pal, true, 1);
        const TRect t = PanelTextRect(i);
        const QRect textRect(t.Left, t.Top, t.Width(), t.Height());
        painter.save();
        // The last panel is not widened for its text, so the clip is what keeps a long text there
        // inside the box.
        painter.setClipRect(textRect);
        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString::fromStdString(FPanels[i].Text()));
        painter.restore();
    }
}
