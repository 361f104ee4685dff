// Windowless controls: TGraphicControl draws on its parent's surface (a Qt
// alien widget, no native window of its own) through its own canvas, and
// TImage shows a picture. Also the shared control vocabulary: alignment,
// cursors, control styles, dialog characters and mouse enter/leave.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "Canvas.h"
#include "Classes.h"
#include "Picture.h"

#include <QMenu>

// The short hint is the part before the first "|", the long hint the part
// after it (the whole hint when there is no "|").
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

enum TAlignment : unsigned char { taLeftJustify, taRightJustify, taCenter };
enum TAlign : unsigned char { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Cursors with the platform's numbers; crDefault takes the parent's.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;
Qt::CursorShape CursorShape(TCursor cursor);

// Set of control-style flags.
enum TControlStyleFlag { csOpaque = 1 };

// Controls that take the focus are plain Qt widgets here.
using TWinControl = QWidget;

// Whether the control can take the focus now: enabled and shown with all
// its parents, in a window that is shown.
bool CanFocus(const QWidget* control);

// The notice a control's base handling of mouse enter and leave passes on
// to its parent widget (sent as a Qt event; the parent may watch for it).
// Qt's mouse and keyboard state in the terms handlers receive.
TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);
// False for buttons that have no TMouseButton.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out);

class TControlMouseNotice : public QEvent {
public:
    static QEvent::Type EnterType();
    static QEvent::Type LeaveType();
    TControlMouseNotice(QEvent::Type type, QWidget* control) : QEvent(type), Control(control) {}
    QWidget* Control;
};

class TGraphicControl : public QWidget, public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString caption READ QtCaption WRITE SetQtCaption)
    Q_PROPERTY(QString fontName READ FontName WRITE SetFontName)
    Q_PROPERTY(int fontHeight READ FontHeight WRITE SetFontHeight)
    Q_PROPERTY(int fontStyle READ FontStyle WRITE SetFontStyle)
    Q_PROPERTY(int fontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(int fontCharset READ FontCharset WRITE SetFontCharset)
    Q_PROPERTY(int color READ Color WRITE SetColor)
    Q_PROPERTY(int controlCursor READ Cursor WRITE SetCursor)
    Q_PROPERTY(QString hint READ QtHint WRITE SetQtHint)
public:
    explicit TGraphicControl(QWidget* parent = nullptr);
    ~TGraphicControl() override;

    // Bounds in the parent's coordinates.
    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    // Negative sizes count as 0.
    virtual void SetBounds(int left, int top, int width, int height);
    TRect ClientRect() const { return Rect(0, 0, Width(), Height()); }

    // The caption (UTF-8). A change sends CMTextChanged.
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    int GetTextLen() const { return static_cast<int>(FCaption.size()); }
    // Copies at most size - 1 bytes and a terminating zero, never cutting a
    // UTF-8 character in two; returns the bytes copied.
    int GetTextBuf(char* buffer, int size) const;

    // The control's own font. SetFont copies; after changing Font() in
    // place call Font().Changed(). Either way CMFontChanged follows and
    // ParentFont turns off. A font the layout sets (Qt's font property)
    // becomes this font too; one inherited from the parent only while
    // ParentFont is on.
    TFont& Font() { return FFont; }
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& font);
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);

    // Background colour; with ParentColor the parent's background, which
    // the control keeps when ParentColor is switched off. Without a parent
    // to follow it is clWindow until set.
    TColor Color() const;
    void SetColor(TColor color);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);

    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool value) { setEnabled(value); }
    bool Visible() const { return isVisible(); }
    void SetVisible(bool value) { setVisible(value); }

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& hint);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);

    // Opened at the pointer when the right button is released (after
    // OnMouseUp).
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

    int ControlStyle() const { return FControlStyle; }
    void SetControlStyle(int style);

    // Valid inside Paint: a canvas over the paint in the control's own
    // coordinates (client rectangle from (0, 0)).
    TControlCanvas* Canvas() const { return FCanvas.get(); }
    // Requests a repaint. Without csOpaque the parent's background under
    // the control is repainted first.
    void Invalidate() { update(); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // The notifications, as the platform sends them.
    virtual void CMTextChanged() { Invalidate(); }
    virtual void CMFontChanged() { Invalidate(); }
    virtual void CMColorChanged() { Invalidate(); }
    // A form offers an accelerator key (Alt + character) to its windowless
    // controls, in creation order, until one sets result to 1.
    virtual void CMDialogChar(int charCode, int& result);
    // Sent when the pointer enters or leaves the control; the base passes
    // them on to the parent widget as a TControlMouseNotice.
    virtual void CMMouseEnter();
    virtual void CMMouseLeave();

    // Offers a dialog character to the visible windowless controls of
    // window; true when one took it.
    static bool OfferDialogChar(QWidget* window, int charCode);

    // Layout-file access (Qt types) to the properties above. A layout sets
    // the font with these (fontName, fontHeight as TFont::Height, fontStyle
    // as a set of TFontStyle, fontColor, fontCharset) rather than with Qt's
    // font property, whose sizes are points.
    QString QtCaption() const { return QString::fromStdString(FCaption); }
    void SetQtCaption(const QString& caption) { SetCaption(caption.toStdString()); }
    QString FontName() const { return QString::fromStdString(FFont.Name); }
    void SetFontName(const QString& name);
    int FontStyle() const { return FFont.Style; }
    void SetFontStyle(int style);
    int FontColor() const { return FFont.Color; }
    void SetFontColor(int color);
    int FontHeight() const { return FFont.Height; }
    void SetFontHeight(int height);
    int FontCharset() const { return FFont.Charset; }
    void SetFontCharset(int charset);
    QString QtHint() const { return QString::fromStdString(FHint); }
    void SetQtHint(const QString& hint) { SetHint(hint.toStdString()); }

protected:
    virtual void Paint() {}
    virtual void Click();
    virtual void DblClick();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FontChanged(TObject* Sender);
    void TakeQtFont();
    void UpdateToolTip();

    std::string FCaption;
    TFont FFont;
    bool FParentFont = true;
    bool FTakingQtFont = false;
    TColor FColor = clWindow;
    bool FParentColor = true;
    TCursor FCursor = crDefault;
    std::string FHint;
    bool FShowHint = true;
    QPointer<QMenu> FPopupMenu;
    int FControlStyle = 0;
    std::unique_ptr<TControlCanvas> FCanvas;
    bool FLeftPressed = false;
};

// A picture on a form. Stretch scales it (nearest pixel) to fill the
// control; otherwise it sits at the top-left, or in the middle with
// Center. Transparent leaves out the pixels of the bottom-left pixel's
// colour; without it (the default) the control is opaque wherever the
// picture covers it. AutoSize takes the picture's size.
// Layout-file properties: pictureResource (a path for LoadResourceBitmap),
// stretch, center, transparent, autoSize.
class TImage : public TGraphicControl {
    Q_OBJECT
    Q_PROPERTY(QString pictureResource READ PictureResource WRITE SetPictureResource)
    Q_PROPERTY(bool stretch READ Stretch WRITE SetStretch)
    Q_PROPERTY(bool center READ Center WRITE SetCenter)
    Q_PROPERTY(bool transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(bool autoSize READ AutoSize WRITE SetAutoSize)
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(const TPicture* picture) { FPicture->Assign(picture); }

    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);

    QString PictureResource() const { return FPictureResource; }
    void SetPictureResource(const QString& path);

    // Where the picture lands, in client coordinates (empty without one).
    TRect DestRect() const;

protected:
    void Paint() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PictureChanged(TObject* Sender);
    void UpdateOpaque();

    std::unique_ptr<TPicture> FPicture;
    QImage FImage;  // the picture as drawn, transparency applied
    bool FStretch = false;
    bool FCenter = false;
    bool FTransparent = false;
    bool FAutoSize = false;
    QString FPictureResource;
};
