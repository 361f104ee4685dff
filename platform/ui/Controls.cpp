/*
 * Gives lightweight widgets without a native window their own font, colour, hint and mouse events,
 * and builds an image control on top. Qt events enter through the overridden handlers and leave as
 * virtual notifications or calls to the assigned event handlers. Alt + character takes another
 * path: one application-wide filter offers it to the controls of the window in turn. A handler may
 * destroy its control, so the double-click and release code checks a QPointer before going on.
 * Font changes from Qt and from callers meet in FontChanged, where FTakingQtFont tells them apart.
 */
#include "Controls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cstring>

#include "Desktop.h"

// Unknown numbers get the arrow, as does crArrow. SetCursor handles crDefault itself and does not
// ask here for it.
Qt::CursorShape CursorShape(TCursor cursor)
{
    switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crNoDrop: case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crMultiDrag: return Qt::DragCopyCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

bool CanFocus(const QWidget* control)
{
    if (!control || !control->isEnabled())
        return false;
    const QWidget* window = control->window();
    // Both tests are needed: isVisibleTo(window) looks at the control and the parents below the
    // window, but says nothing about whether the window itself is shown.
    return window->isVisible() && control->isVisibleTo(window);
}

QEvent::Type TControlMouseNotice::EnterType()
{
    // The static makes registration happen once, at the first call; later calls return the same
    // number, so a parent can compare an event's type with it.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type TControlMouseNotice::LeaveType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// ---------------------------------------------------------------- dialog characters

namespace {

// Watches key presses application-wide and offers Alt + character to the
// windowless controls of the window the key went to, before the focused
// widget sees it. One instance serves all windows.
class DialogCharDispatcher : public QObject {
public:
    // Called by each control's constructor. Before the application object exists it does nothing,
    // and a control created later tries again.
    static void Install()
    {
        static DialogCharDispatcher* instance = nullptr;
        if (instance || !QCoreApplication::instance())
            return;
        instance = new DialogCharDispatcher(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(instance);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Alt together with Ctrl is left alone, because AltGr is reported that way on some
        // platforms and is used to type characters.
        if (!(mods & Qt::AltModifier) || (mods & (Qt::ControlModifier | Qt::MetaModifier)))
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* window = widget->window();
        // The event climbs from the focus widget to the window; offer it
        // once, where it starts.
        QWidget* start = window->focusWidget() ? window->focusWidget() : window;
        if (widget != start)
            return false;
        const int code = CharCode(*key);
        if (!code)
            return false;
        // True swallows the key press, so the focused widget does not see it; false lets it go on
        // as usual.
        return TGraphicControl::OfferDialogChar(window, code);
    }

private:
    using QObject::QObject;

    static int CharCode(const QKeyEvent& key)
    {
        // Letters and digits come from the key code, so Shift and case make no difference: Alt + s
        // and Alt + Shift + S both give 'S'. Other keys go by their text, so '+' gives 43.
        const int k = key.key();
        if (k >= Qt::Key_A && k <= Qt::Key_Z)
            return 'A' + (k - Qt::Key_A);
        if (k >= Qt::Key_0 && k <= Qt::Key_9)
            return '0' + (k - Qt::Key_0);
        const QString text = key.text();
        if (text.size() == 1 && text[0].isPrint())
            return text[0].unicode();
        // Alt may leave the text empty; a letter beyond ASCII still names
        // its character in the key code.
        if (k > 0x7F && k < 0x110000 && QChar::isPrint(static_cast<char32_t>(k)))
            return k;
        // Keys that name no character, such as the function keys, end here and are not offered.
        return 0;
    }
};

}  // namespace

bool TGraphicControl::OfferDialogChar(QWidget* window, int charCode)
{
    if (!window)
        return false;
    QPointer<QWidget> guard(window);
    const QList<TGraphicControl*> controls = window->findChildren<TGraphicControl*>();
    // A handler may destroy controls; track them so none is used after.
    std::vector<QPointer<TGraphicControl>> tracked(controls.begin(), controls.end());
    for (const QPointer<TGraphicControl>& c : tracked) {
        // A handler closed and destroyed the window. The key counts as taken, so it is not passed
        // on to widgets that are gone.
        if (!guard)
            return true;
        // findChildren searches the whole tree, including dialogs that are children of this
        // window; their controls belong to another window and are skipped, like hidden ones.
        if (!c || c->window() != window || !c->isVisibleTo(window))
            continue;
        int result = 0;
        TGraphicControl* control = c.data();
        GuardedCall([&] { control->CMDialogChar(charCode, result); });
        if (result == 1)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- TGraphicControl

TGraphicControl::TGraphicControl(QWidget* parent)
    : QWidget(parent), TComponent(nullptr), FCanvas(std::make_unique<TControlCanvas>())
{
    // An alien widget: painted on the parent's surface, with no native
    // window; without csOpaque the parent's background shows through.
    setAttribute(Qt::WA_NativeWindow, false);
    setAutoFillBackground(false);
    // Without tracking, Qt reports moves only while a button is held, and OnMouseMove would miss
    // the rest.
    setMouseTracking(true);
    // A font change during this constructor reaches only the base CMFontChanged, because overrides
    // in derived classes are not active yet.
    FFont.OnChange = [this](TObject* s) { FontChanged(s); };
    // ParentFont: start with the font the parent hands down.
    if (parent) {
        // The flag tells FontChanged that the font comes from Qt; without it, taking the parent's
        // font would switch ParentFont off at once.
        FTakingQtFont = true;
        TakeQtFont();
        FTakingQtFont = false;
    }
    DialogCharDispatcher::Install();
}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::SetBounds(int left, int top, int width, int height)
{
    setGeometry(left, top, std::max(0, width), std::max(0, height));
}

void TGraphicControl::SetCaption(const std::string& caption)
{
    if (caption == FCaption)
        return;
    FCaption = caption;
    UpdateToolTip();
    CMTextChanged();
}

int TGraphicControl::GetTextBuf(char* buffer, int size) const
{
    // Nothing is written in this case, not even the terminating zero.
    if (!buffer || size <= 0)
        return 0;
    // For "aé", three bytes in UTF-8, and size 3, n starts at 2. The byte there continues the é,
    // so n drops to 1 and only "a" is copied.
    size_t n = std::min(FCaption.size(), static_cast<size_t>(size - 1));
    // Back off to the start of a character if the cut falls inside one.
    if (n < FCaption.size())
        while (n > 0 && (static_cast<unsigned char>(FCaption[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buffer, FCaption.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void TGraphicControl::SetFont(const TFont& font)
{
    FFont.Assign(font);
}

void TGraphicControl::SetParentFont(bool value)
{
    if (value == FParentFont)
        return;
    FParentFont = value;
    // Switching on takes the parent's font at once; switching off leaves the current font in
    // place.
    if (value && parentWidget()) {
        FTakingQtFont = true;
        TakeQtFont();
        FTakingQtFont = false;
        FParentFont = true;
    }
}

void TGraphicControl::FontChanged(TObject*)
{
    // A change that did not come through TakeQtFont was made by a caller, and the control stops
    // following its parent from then on.
    if (!FTakingQtFont)
        FParentFont = false;
    GuardedCall([this] { CMFontChanged(); });
}

void TGraphicControl::TakeQtFont()
{
    const QFont f = font();
    // Starts from the current font so that what is not taken from Qt below, such as Color and
    // Charset, is kept.
    TFont t = FFont;
    // Height is stored as a negative number: a size of 9 points becomes -12, since 9 * 96 / 72 is
    // 12. If Qt reports neither pixels nor points, the old height stays.
    t.Name = f.family().toStdString();
    // Back to design pixels at 96 dpi, as TFont holds them.
    if (f.pixelSize() > 0)
        t.Height = -UnscaleDesign(f.pixelSize());
    else if (f.pointSizeF() > 0)
        t.Height = -qRound(f.pointSizeF() * 96 / 72.0);
    t.Style = (f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) | (f.underline() ? fsUnderline : 0) |
              (f.strikeOut() ? fsStrikeOut : 0);
    // Qt may announce a font that comes to the same values here; then there is no assignment and
    // no CMFontChanged.
    if (t.SameAs(FFont))
        return;
    FFont.Assign(t);
}

TColor TGraphicControl::Color() const
{
    // Read from the parent's palette on each call, so a change there needs no copying, only the
    // repaint that changeEvent requests.
    if (FParentColor && parentWidget()) {
        const QColor c = parentWidget()->palette().color(parentWidget()->backgroundRole());
        return RGB(c.red(), c.green(), c.blue());
    }
    return FColor;
}

void TGraphicControl::SetColor(TColor color)
{
    // Setting the stored colour again still counts while ParentColor is on, because it ends the
    // following of the parent.
    if (color == FColor && !FParentColor)
        return;
    FColor = color;
    FParentColor = false;
    CMColorChanged();
}

void TGraphicControl::SetParentColor(bool value)
{
    if (value == FParentColor)
        return;
    // Switched off, the control keeps the colour it showed.
    if (!value)
        FColor = Color();
    // Must come after Color() is read above: with the flag already off, Color() would return the
    // old FColor and not the colour on screen.
    FParentColor = value;
    CMColorChanged();
}

void TGraphicControl::SetCursor(TCursor cursor)
{
    FCursor = cursor;
    if (cursor == crDefault)
        unsetCursor();
    else
        setCursor(CursorShape(cursor));
}

void TGraphicControl::SetHint(const std::string& hint)
{
    FHint = hint;
    UpdateToolTip();
}

void TGraphicControl::SetShowHint(bool value)
{
    FShowHint = value;
    UpdateToolTip();
}

void TGraphicControl::UpdateToolTip()
{
    // The short hint: the part before a "|".
    const std::string shortHint = FHint.substr(0, FHint.find('|'));
    // Without a "|", find returns npos and substr keeps the whole hint. "Open|Open a file" shows
    // "Open".
    setToolTip(FShowHint ? QString::fromStdString(shortHint) : QString());
}

void TGraphicControl::SetControlStyle(int style)
{
    FControlStyle = style;
    // With this attribute Qt does not paint the parent's background first, so a control that sets
    // csOpaque must fill its whole rectangle in Paint or old pixels remain.
    setAttribute(Qt::WA_OpaquePaintEvent, (style & csOpaque) != 0);
}

void TGraphicControl::SetFontName(const QString& name)
{
    // Writing the field notifies nobody; Changed() leads to FontChanged, which turns ParentFont
    // off. The font setters below work the same way.
    FFont.Name = name.toStdString();
    FFont.Changed();
}

void TGraphicControl::SetFontStyle(int style)
{
    FFont.Style = style;
    FFont.Changed();
}

void TGraphicControl::SetFontColor(int color)
{
    FFont.Color = color;
    FFont.Changed();
}

void TGraphicControl::SetFontHeight(int height)
{
    FFont.Height = height;
    FFont.Changed();
}

void TGraphicControl::SetFontCharset(int charset)
{
    FFont.Charset = charset;
    FFont.Changed();
}

// The base leaves result at 0, so OfferDialogChar moves on to the next control.
void TGraphicControl::CMDialogChar(int, int&) {}

void TGraphicControl::CMMouseEnter()
{
    if (QWidget* parent = parentWidget()) {
        // The notice lives on the stack and sendEvent returns after it is handled, so the parent
        // must not keep a pointer to it. An override that does not call this base method keeps the
        // notice from the parent.
        TControlMouseNotice notice(TControlMouseNotice::EnterType(), this);
        QCoreApplication::sendEvent(parent, &notice);
    }
}

void TGraphicControl::CMMouseLeave()
{
    if (QWidget* parent = parentWidget()) {
        TControlMouseNotice notice(TControlMouseNotice::LeaveType(), this);
        QCoreApplication::sendEvent(parent, &notice);
    }
}

void TGraphicControl::Click() { FireEvent(OnClick, this); }
void TGraphicControl::DblClick() { FireEvent(OnDblClick, this); }

void TGraphicControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    FCanvas->SetHandle(&painter);
    GuardedCall([this] { Paint(); });
    // Cleared while the painter still exists, so the canvas keeps no pointer to it once the event
    // is over.
    FCanvas->SetHandle(nullptr);
}

// The buttons are those held after the event: pressing left with Shift gives ssShift and ssLeft,
// releasing it gives ssShift alone.
TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// On false, out is left unset, so callers must check the result before using it.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out)
{
    switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
    }
}

static void FireMouse(const TMouseEvent& handler, TObject* sender, TMouseButton b, TShiftState s, const QPoint& p)
{
    if (handler)
        GuardedCall([&] { handler(sender, b, s, p.x(), p.y()); });
}

void TGraphicControl::mousePressEvent(QMouseEvent* event)
{
    TMouseButton b;
    if (!ButtonOf(event->button(), b)) {
        // An ignored mouse event is passed on to the parent widget.
        event->ignore();
        return;
    }
    if (b == mbLeft)
        FLeftPressed = true;
    FireMouse(OnMouseDown, this, b, ShiftOf(event->modifiers(), event->buttons()), event->position().toPoint());
}

// Qt sends this event in place of the second press. A left double click therefore runs
// OnMouseDown, OnClick, OnMouseUp, then OnDblClick, OnMouseDown with ssDouble, and OnMouseUp.
void TGraphicControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    TMouseButton b;
    if (!ButtonOf(event->button(), b)) {
        event->ignore();
        return;
    }
    QPointer<TGraphicControl> self(this);
    if (b == mbLeft) {
        // The first press and release already clicked; the release that
        // ends a double click clicks no second time.
        FLeftPressed = false;
        DblClick();
    }
    if (self)
        FireMouse(OnMouseDown, this, b, ShiftOf(event->modifiers(), event->buttons()) | ssDouble,
                  event->position().toPoint());
}

void TGraphicControl::mouseReleaseEvent(QMouseEvent* event)
{
    TMouseButton b;
    if (!ButtonOf(event->button(), b)) {
        event->ignore();
        return;
    }
    QPointer<TGraphicControl> self(this);
    const QPoint pos = event->position().toPoint();
    const QPoint global = event->globalPosition().toPoint();
    // Qt sends the release to the widget that got the press, even when the pointer has left it;
    // dragging out before letting go thus cancels the click.
    const bool click = b == mbLeft && FLeftPressed && rect().contains(pos);
    // Cleared before Click runs, so a handler that processes further events, such as one showing a
    // dialog, does not find the old press still pending.
    if (b == mbLeft)
        FLeftPressed = false;
    if (click)
        Click();
    if (self)
        FireMouse(OnMouseUp, this, b, ShiftOf(event->modifiers(), event->buttons()), pos);
    // Checked again because OnMouseUp may also have destroyed the control. FPopupMenu is a
    // QPointer and reads as null once the menu is deleted.
    if (self && b == mbRight && FPopupMenu)
        FPopupMenu->popup(global);
}

void TGraphicControl::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove) {
        const QPoint p = event->position().toPoint();
        const TShiftState s = ShiftOf(event->modifiers(), event->buttons());
        GuardedCall([&] { OnMouseMove(this, s, p.x(), p.y()); });
    }
}

void TGraphicControl::enterEvent(QEnterEvent*)
{
    GuardedCall([this] { CMMouseEnter(); });
}

void TGraphicControl::leaveEvent(QEvent*)
{
    GuardedCall([this] { CMMouseLeave(); });
}

void TGraphicControl::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
        // A font set on this widget (the layout's) is the control's own;
        // one inherited from the parent counts only with ParentFont.
        if (testAttribute(Qt::WA_SetFont)) {
            FTakingQtFont = true;
            TakeQtFont();
            FTakingQtFont = false;
            // FontChanged leaves ParentFont alone while FTakingQtFont is set, so it has to be
            // switched off here.
            FParentFont = false;
        } else if (FParentFont) {
            // ParentFont stays on in this branch, so the next change of the parent's font is
            // followed too.
            FTakingQtFont = true;
            TakeQtFont();
            FTakingQtFont = false;
        }
        break;
    case QEvent::EnabledChange:
        Invalidate();
        break;
    case QEvent::PaletteChange:
        if (FParentColor)
            Invalidate();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------- TImage

TImage::TImage(QWidget* parent) : TGraphicControl(parent), FPicture(std::make_unique<TPicture>())
{
    // Edits made through Picture() arrive here as well, so FImage is rebuilt whenever the picture
    // reports a change.
    FPicture->OnChange = [this](TObject* s) { PictureChanged(s); };
    resize(105, 105);
}

TImage::~TImage()
{
    // The members are destroyed after this body; with the handler gone, the picture cannot call
    // back into a half-destroyed control.
    FPicture->OnChange = nullptr;
}

void TImage::SetStretch(bool value)
{
    if (value == FStretch)
        return;
    FStretch = value;
    UpdateOpaque();
    Invalidate();
}

void TImage::SetCenter(bool value)
{
    if (value == FCenter)
        return;
    FCenter = value;
    UpdateOpaque();
    Invalidate();
}

void TImage::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    // Rebuilds from the picture, because applying transparency overwrites pixels in FImage and
    // switching it off could not bring them back.
    PictureChanged(FPicture.get());
}

void TImage::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    PictureChanged(FPicture.get());
}

void TImage::SetPictureResource(const QString& path)
{
    // Kept even if nothing loads: the picture is then cleared, but PictureResource still returns
    // the path.
    FPictureResource = path;
    const TBitmap bitmap = LoadResourceBitmap(path);
    if (bitmap.Empty())
        FPicture->Assign(nullptr);
    else
        FPicture->Assign(&bitmap);
}

TRect TImage::DestRect() const
{
    const int pw = FPicture->Width(), ph = FPicture->Height();
    if (pw <= 0 || ph <= 0)
        return TRect{};
    // Stretch wins over Center.
    if (FStretch)
        return ClientRect();
    if (FCenter) {
        // A picture 40 wide in a control 100 wide runs from 30 to 70. One 140 wide runs from -20
        // to 120 and is cut equally on both sides.
        const int l = (Width() - pw) / 2, t = (Height() - ph) / 2;
        return Rect(l, t, l + pw, t + ph);
    }
    return Rect(0, 0, pw, ph);
}

void TImage::PictureChanged(TObject*)
{
    // Dropped first, so without a picture the image stays null and Paint draws nothing.
    FImage = QImage();
    if (const TBitmap* g = FPicture->Graphic(); g && !g->Empty()) {
        FImage = ToQImage(*g);
        if (FTransparent && !FImage.isNull()) {
            // The bottom-left pixel's colour is the see-through one.
            const QRgb key = FImage.pixel(0, FImage.height() - 1) | 0xFF000000u;
            // ARGB32 stores each pixel as one QRgb with an alpha channel, which lets the loop walk
            // the rows directly. Both sides of the comparison have alpha forced to full, so only
            // the colour decides; a match becomes 0, fully transparent.
            FImage = FImage.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < FImage.height(); ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(FImage.scanLine(y));
                for (int x = 0; x < FImage.width(); ++x)
                    if ((row[x] | 0xFF000000u) == key)
                        row[x] = 0;
            }
        }
        // With Stretch on, the picture follows the control's size, so AutoSize has no effect.
        if (FAutoSize && !FStretch)
            SetBounds(Left(), Top(), g->Width(), g->Height());
    }
    // Needed even after SetBounds, which brings no resizeEvent when the size stays the same.
    UpdateOpaque();
    Invalidate();
}

void TImage::UpdateOpaque()
{
    const TRect d = DestRect();
    // A picture of 50 by 50 in a control of 105 by 105 does not cover it. Marking that control
    // opaque would leave the area around the picture unpainted.
    const bool covers = !FImage.isNull() && d.Left <= 0 && d.Top <= 0 && d.Right >= Width() && d.Bottom >= Height();
    const int style = ControlStyle() & ~csOpaque;
    SetControlStyle(!FTransparent && covers ? style | csOpaque : style);
}

void TImage::resizeEvent(QResizeEvent* event)
{
    // A larger control may no longer be covered by its picture, and a smaller one may now be.
    UpdateOpaque();
    QWidget::resizeEvent(event);
}

void TImage::Paint()
{
    if (FImage.isNull())
        return;
    // The handle is set only while paintEvent runs.
    QPainter* p = Canvas()->Handle();
    if (!p)
        return;
    const TRect d = DestRect();
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Scales the image when the rectangle differs from it in size, which happens only with
    // Stretch; otherwise pixels map one to one.
    p->drawImage(QRect(d.Left, d.Top, d.Width(), d.Height()), FImage);
    p->restore();
}

std::string GetShortHint(const std::string& hint)
{
    const auto bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(0, bar);
}

std::string GetLongHint(const std::string& hint)
{
    // Only the first bar divides: "a|b|c" gives the long hint "b|c", and "Save|" gives an empty
    // one.
    const auto bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(bar + 1);
}
