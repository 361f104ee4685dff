/*
 * Gives Qt's label, group box, radio button and push button the platform's looks and click rules.
 * Captions live in the widget's own text or title, with no second copy. The label measures and
 * paints from one flag set, and its size changes pass through one fitting step that stays idle
 * while a layout loads. The bitmap button rebuilds its icon whenever the strip or the image count
 * changes, so the two can be set in either order. Its mouse, keyboard and code clicks meet in Qt's
 * clicked signal, from which the form's result and then the handler follow.
 */
#include "StdCtrls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QPixmap>

#include <algorithm>

#include "Canvas.h"
#include "Desktop.h"

// ---------------------------------------------------------------- glyphs

std::vector<QImage> SplitGlyphs(const QImage& strip, int count)
{
    std::vector<QImage> images;
    // A strip narrower than count would give images of zero width, so it yields none, like a null
    // one.
    if (strip.isNull() || count < 1 || strip.width() / count == 0)
        return images;
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    // Integer division drops leftover columns on the right: a 33 pixel strip with count 2 gives
    // two images 16 wide.
    const int w = argb.width() / count;
    const int h = argb.height();
    // As tool bars do: the bottom-left pixel names the transparent colour.
    const QRgb transparent = argb.pixel(0, h - 1) & RGB_MASK;
    for (int i = 0; i < count; ++i) {
        QImage image = argb.copy(i * w, 0, w, h);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                if ((line[x] & RGB_MASK) == transparent)
                    line[x] = 0;
        }
        images.push_back(image);
    }
    return images;
}

// ---------------------------------------------------------------- label

TLabel::TLabel(QWidget* parent) : QLabel(parent), TComponent(nullptr) {}

std::string TLabel::Caption() const { return text().toStdString(); }

void TLabel::SetCaption(const std::string& caption)
{
    const QString text = QString::fromStdString(caption);
    if (text == this->text())
        return;
    // The text must be stored before fitting, since sizeHint measures text().
    setText(text);
    FitToText();
    update();
}

void TLabel::SetFontColor(TColor color)
{
    if (color == FFontColor)
        return;
    FFontColor = color;
    update();
}

void TLabel::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    FitToText();
}

void TLabel::SetShowAccelChar(bool value)
{
    if (value == FShowAccelChar)
        return;
    FShowAccelChar = value;
    FitToText();
    update();
}

namespace {
// Shared by sizeHint and paintEvent, so that a measured label and a painted one agree on
// alignment, mnemonic and wrapping.
int TextFlags(const QLabel* label, bool accel)
{
    int flags = static_cast<int>(label->alignment());
    if (accel)
        flags |= Qt::TextShowMnemonic;
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    return flags;
}
}  // namespace

QSize TLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // An empty label keeps the height of one line, with no width.
    if (text().isEmpty())
        return QSize(0, fm.height());
    // The size is first taken without wrapping. A wrapping label that already has a width is then
    // measured again at that width, with 100000 as a height it should not reach, so the lines add
    // to the height.
    const int flags = TextFlags(this, FShowAccelChar) & ~Qt::TextWordWrap;
    QSize s = fm.size(flags, text());
    if (wordWrap() && width() > 0)
        s = fm.boundingRect(QRect(0, 0, width(), 100000), TextFlags(this, FShowAccelChar), text()).size();
    return s;
}

QSize TLabel::minimumSizeHint() const { return FAutoSize ? sizeHint() : QSize(0, 0); }

void TLabel::FitToText()
{
    // While loading, properties arrive one by one, so fitting waits for Loaded, which calls this
    // again.
    if (!FAutoSize || (ComponentState() & csLoading))
        return;
    resize(sizeHint());
}

void TLabel::Loaded()
{
    // The base class goes first because FitToText does nothing as long as csLoading is set.
    TComponent::Loaded();
    FitToText();
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitToText();
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The Active group is named outright, so the text does not change colour when its window loses
    // activation.
    const QColor paletteText = palette().color(QPalette::Active, foregroundRole());
    QColor color = paletteText;
    if (FFontColor != clWindowText) {
        // A fixed colour (the options dialog's maroon) stays readable on a
        // ground that follows the desktop, a dark one too.
        const QWidget* ground = this;
        // The label may paint no background of its own; the colour behind the text comes from the
        // nearest ancestor that fills its background, or from the window.
        while (ground->parentWidget() && !ground->autoFillBackground() && !ground->isWindow())
            ground = ground->parentWidget();
        color = ReadableOn(ToQColor(FFontColor), ground->palette().color(ground->backgroundRole()), paletteText);
    }
    // Tested last, so the disabled colour overrides a fixed font colour too.
    if (!isEnabled())
        color = palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(contentsRect(), TextFlags(this, FShowAccelChar), text());
}

// ---------------------------------------------------------------- group box

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent), TComponent(nullptr) {}

std::string TGroupBox::Caption() const { return title().toStdString(); }

void TGroupBox::SetCaption(const std::string& caption) { setTitle(QString::fromStdString(caption)); }

QRect TGroupBox::FrameRect() const
{
    // Half the font height puts the top line through the middle of the caption: with a 16 pixel
    // font in a box 100 high, the frame starts at 8 and is 92 high. The max keeps a very low box
    // from giving a negative height.
    const int top = fontMetrics().height() / 2;
    return QRect(0, top, width(), std::max(0, height() - top));
}

QRect TGroupBox::CaptionRect() const
{
    if (title().isEmpty())
        return {};
    const QFontMetrics m = fontMetrics();
    // The caption's own gap on either side keeps the line off the text.
    const int w = m.horizontalAdvance(QString(title()).remove(QLatin1Char('&'))) + 2 * ScaleDesign(2);
    // The rectangle starts one gap before the text. Where ScaleDesign leaves values unchanged, a
    // caption 40 wide gets a rectangle from x = 6, 44 wide, and its text begins at 8.
    return QRect(ScaleDesign(8) - ScaleDesign(2), 0, w, m.height());
}

void TGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    // An etched frame: a shadow line with a light one inside and below it.
    const QRect f = FrameRect().adjusted(0, 0, -1, -1);
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawRect(f.adjusted(0, 0, -1, -1));
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(f.left() + 1, f.top() + 1, f.right() - 2, f.top() + 1);
    painter.drawLine(f.left() + 1, f.top() + 1, f.left() + 1, f.bottom() - 1);
    painter.drawLine(f.left(), f.bottom(), f.right(), f.bottom());
    painter.drawLine(f.right(), f.top(), f.right(), f.bottom());
    const QRect c = CaptionRect();
    if (c.isEmpty())
        return;
    // Comes after the frame, because this fill interrupts the line behind the caption. Without a
    // title the return above leaves the line whole.
    painter.fillRect(c, pal.window());
    style()->drawItemText(&painter, c, Qt::AlignCenter | Qt::TextShowMnemonic, pal, isEnabled(), title(),
                          QPalette::WindowText);
}

// ---------------------------------------------------------------- radio button

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent), TComponent(nullptr)
{
    // toggled(true) comes exactly when the button becomes the checked one,
    // however that happens; clicking the checked one toggles nothing.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // The button that loses the check also toggles, with on false; skipping it means a change
        // within the group runs the handler of the newly checked button alone.
        if (on && !(ComponentState() & csLoading))
            FireEvent(OnClick, this);
    });
}

std::string TRadioButton::Caption() const { return text().toStdString(); }

void TRadioButton::SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

// ---------------------------------------------------------------- bit button

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent), TComponent(nullptr)
{
    // Only a button marked Default answers Enter for the whole form.
    setAutoDefault(false);
    QPushButton::setDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] { Clicked(); });
}

std::string TBitBtn::Caption() const { return text().toStdString(); }

void TBitBtn::SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

void TBitBtn::SetDefault(bool value)
{
    setAutoDefault(false);
    // The qualified name matters: this class's own setDefault calls SetDefault, so a plain call
    // would recurse without end.
    QPushButton::setDefault(value);
}

void TBitBtn::SetGlyph(const QImage& glyph)
{
    FGlyph = glyph;
    UpdateIcon();
}

void TBitBtn::SetGlyphResource(const QString& path)
{
    FGlyphResource = path;
    const TBitmap bitmap = LoadResourceBitmap(path);
    // An empty bitmap becomes a null image, for which UpdateIcon clears the icon, so a failed load
    // does not leave the previous glyph showing.
    SetGlyph(bitmap.Empty() ? QImage() : ToQImage(bitmap));
}

void TBitBtn::SetNumGlyphs(int count)
{
    if (count < 1 || count > 4 || count == FNumGlyphs)
        return;
    FNumGlyphs = count;
    UpdateIcon();
}

void TBitBtn::UpdateIcon()
{
    const std::vector<QImage> images = SplitGlyphs(FGlyph, FNumGlyphs);
    if (images.empty()) {
        setIcon(QIcon());
        return;
    }
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(images[0]), QIcon::Normal);
    // With a single image no disabled pixmap is added and Qt derives a greyed one from the normal
    // image. A third and fourth image are split off but not used here.
    if (images.size() > 1)
        icon.addPixmap(QPixmap::fromImage(images[1]), QIcon::Disabled);
    setIcon(icon);
    setIconSize(images[0].size());
}

// Goes through Qt's click(), which ignores a disabled button and otherwise emits clicked, leading
// to Clicked().
void TBitBtn::Click() { click(); }

// If the top-level window is not a TModalHost the cast gives null, and the click just fires
// OnClick.
void TBitBtn::Clicked()
{
    // As on the platform: the form learns the result first, then the
    // handler runs; the modal loop ends after the click.
    if (FModalResult != mrNone)
        if (auto* form = dynamic_cast<TModalHost*>(window()))
            form->SetModalResult(FModalResult);
    FireEvent(OnClick, this);
}

void TBitBtn::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier, which is masked out so it counts as plain Enter.
    // Enter with Shift, Ctrl or Alt goes to the base class.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // The focused button is pressed by Enter, as the platform's are.
        Click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TBitBtn::focusInEvent(QFocusEvent* event)
{
    // Qt would make a focused auto-default button the dialog's default.
    setAutoDefault(false);
    QPushButton::focusInEvent(event);
}
