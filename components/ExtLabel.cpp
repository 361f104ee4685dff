/*
 * Painting and measuring both go through DrawLabelText, which turns the draw type and enabled
 * state into a short list of offset, coloured passes. Paint calls it with the alignment to draw.
 * FitToText calls it with DT_CALCRECT on a screen context, then resizes the label. Setters store a
 * value, then refit if it affects the size and repaint if it affects the look. Separately,
 * CMDialogChar matches a typed character against the caption's accelerator and moves the focus to
 * the linked control.
 */
#include "ExtLabel.h"

#include <QString>
#include <cstring>

namespace {

// Indexed by the enumeration's value, so the order here must follow TAlignment.
const unsigned AlignmentFlags[] = {DT_LEFT, DT_RIGHT, DT_CENTER};  // by TAlignment
const unsigned WordWrapFlags[] = {0, DT_WORDBREAK};

// One drawing of the caption. Offset is added to both x and y, so shadows and edges lie on the
// diagonal.
struct Pass {
    int Offset;
    TColor Color;
};

}  // namespace

TCustomExtLabel::TCustomExtLabel(QWidget* parent) : TGraphicControl(parent)
{
    // Transparent() is read from this style bit, so a new label starts out filling its background.
    SetControlStyle(ControlStyle() | csOpaque);
    SetWidth(66);
    SetHeight(18);
}

void TCustomExtLabel::SetShadowIndent(int value)
{
    // An indent out of range leaves the old one in place.
    if (value >= -50 && value <= 50)
        FShadowIndent = value;
    // Only dtShadow uses the indent for its passes and its margin, so other types need no refit.
    if (FDrawType == dtShadow) {
        FitToText();
        Invalidate();
    }
}

void TCustomExtLabel::SetDrawType(TDrawType value)
{
    FDrawType = value;
    // The margin FitToText adds depends on the draw type, so a new type can change the size.
    FitToText();
    Invalidate();
}

void TCustomExtLabel::SetLightColor(TColor value)
{
    FLightColor = value;
    Invalidate();
}

void TCustomExtLabel::SetDarkColor(TColor value)
{
    FDarkColor = value;
    Invalidate();
}

void TCustomExtLabel::SetFocusControl(TWinControl* control)
{
    FFocusControl = control;
    // Removal notices carry a TComponent pointer, so this second pointer is kept for comparing. A
    // null control clears both.
    FFocusComponent = dynamic_cast<TComponent*>(control);
}

void TCustomExtLabel::SetAlignment(TAlignment value)
{
    if (value == FAlignment)
        return;
    FAlignment = value;
    Invalidate();
}

void TCustomExtLabel::SetQtAlignment(int value)
{
    // Numbers outside the enumeration are dropped, which keeps FAlignment a valid table index.
    if (value >= taLeftJustify && value <= taCenter)
        SetAlignment(static_cast<TAlignment>(value));
}

void TCustomExtLabel::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    FitToText();
}

void TCustomExtLabel::SetWordWrap(bool value)
{
    if (value == FWordWrap)
        return;
    FWordWrap = value;
    FitToText();
}

void TCustomExtLabel::SetShowAccelChar(bool value)
{
    if (value == FShowAccelChar)
        return;
    FShowAccelChar = value;
    Invalidate();
}

void TCustomExtLabel::SetTransparent(bool value)
{
    if (value == Transparent())
        return;
    SetControlStyle(value ? ControlStyle() & ~csOpaque : ControlStyle() | csOpaque);
    Invalidate();
}

void TCustomExtLabel::Notification(TComponent* AComponent, TOperation Operation)
{
    TGraphicControl::Notification(AComponent, Operation);
    // Both pointers are cleared together, so CMDialogChar finds no target once the control is
    // gone.
    if (Operation == opRemove && AComponent && AComponent == FFocusComponent) {
        FFocusComponent = nullptr;
        FFocusControl = nullptr;
    }
}

void TCustomExtLabel::DrawLabelText(TRect& rect, unsigned short flags)
{
    char text[256];
    GetTextBuf(text, sizeof text);
    // When measuring, a caption that shows nothing is replaced by a space, so that an auto-sized
    // label keeps the height of a line.
    if ((flags & DT_CALCRECT) && (text[0] == '\0' || (FShowAccelChar && std::strcmp(text, "&") == 0)))
        std::strcpy(text, " ");
    unsigned format = flags;
    if (!FShowAccelChar)
        format |= DT_NOPREFIX;
    TControlCanvas* canvas = Canvas();
    canvas->Font.Assign(Font());

    // Three is the most that a draw type fills, in the heavy styles.
    Pass passes[3];
    int count = 0;
    const TColor fontColor = Font().Color;
    // A disabled label ignores its draw type and gets one grey pass.
    if (!isEnabled()) {
        passes[count++] = {0, clGrayText};
    } else {
        switch (FDrawType) {
        case dtNone:
            passes[count++] = {0, fontColor};
            break;
        case dtShadow:
            // A positive indent moves the shadow and leaves the caption in place. Otherwise the
            // shadow stays and the caption moves: with -3 the shadow is at 0 and the caption at 3,
            // so neither gets a negative offset.
            if (FShadowIndent > 0) {
                passes[count++] = {FShadowIndent, FDarkColor};
                passes[count++] = {0, fontColor};
            } else {
                passes[count++] = {0, FDarkColor};
                passes[count++] = {-FShadowIndent, fontColor};
            }
            break;
        case dtLightRaised:
            passes[count++] = {-1, FLightColor};
            passes[count++] = {0, fontColor};
            break;
        case dtHeavyRaised:
            // The light edge lies up and left, the dark one down and right; the insert styles swap
            // the signs. The font colour comes last so that it covers both.
            passes[count++] = {-1, FLightColor};
            passes[count++] = {1, FDarkColor};
            passes[count++] = {0, fontColor};
            break;
        case dtLightInsert:
            passes[count++] = {1, FLightColor};
            passes[count++] = {0, fontColor};
            break;
        case dtHeavyInsert:
            passes[count++] = {1, FLightColor};
            passes[count++] = {-1, FDarkColor};
            passes[count++] = {0, fontColor};
            break;
        default:  // a value outside the enumeration draws flat
            passes[count++] = {0, fontColor};
            break;
        }
    }

    // Each pass overwrites Left and Top, so the origin is saved to keep offsets from adding up.
    const int left = rect.Left, top = rect.Top;
    const int length = static_cast<int>(std::strlen(text));
    for (int i = 0; i < count; ++i) {
        rect.Left = left + passes[i].Offset;
        rect.Top = top + passes[i].Offset;
        canvas->Font.Color = passes[i].Color;
        DrawTextA(canvas->Handle(), text, length, rect, format);
    }
}

void TCustomExtLabel::Paint()
{
    TControlCanvas* canvas = Canvas();
    if (!Transparent()) {
        canvas->Brush.Color = Color();
        canvas->Brush.Style = bsSolid;
        canvas->FillRect(ClientRect());
    }
    // A clear brush keeps a later pass from covering the earlier ones with its text background.
    canvas->Brush.Style = bsClear;
    TRect r = ClientRect();
    const unsigned align = FAlignment <= taCenter ? AlignmentFlags[FAlignment] : DT_LEFT;
    DrawLabelText(r, static_cast<unsigned short>(align | DT_EXPANDTABS | DT_WORDBREAK));
}

void TCustomExtLabel::FitToText()
{
    // While loading, properties arrive one at a time, so a fit would use a half-set label.
    if ((ComponentState() & csLoading) || !FAutoSize)
        return;
    TRect r = ClientRect();
    TControlCanvas* canvas = Canvas();
    // A fit may come from a handler run inside a paint: keep that paint's
    // context for it.
    QPainter* previous = canvas->Handle();
    HDC dc = GetDC(nullptr);
    canvas->SetHandle(dc);
    DrawLabelText(r, static_cast<unsigned short>(WordWrapFlags[FWordWrap ? 1 : 0] | DT_CALCRECT | DT_EXPANDTABS));
    // The old handle goes back before the release, so the canvas never keeps a released context.
    canvas->SetHandle(previous);
    ReleaseDC(nullptr, dc);

    // Room for the offsets: the indent's size for a shadow, whether 3 or -3, and 2 for the edges
    // at -1 and 1.
    const int extra = FDrawType == dtShadow ? (FShadowIndent < 0 ? -FShadowIndent : FShadowIndent) : 2;
    const int newWidth = r.Right + extra;
    const int newHeight = r.Bottom + extra;
    int newLeft = Left();
    // Keeps the right edge fixed: at left 100 and width 66, a new width of 50 gives left 116, and
    // the edge stays at 166.
    if (FAlignment == taRightJustify)
        newLeft = Left() + Width() - newWidth;
    SetBounds(newLeft, Top(), newWidth, newHeight);
}

void TCustomExtLabel::CMTextChanged()
{
    // FitToText does nothing without auto size, so the repaint is asked for separately.
    Invalidate();
    FitToText();
}

void TCustomExtLabel::CMFontChanged()
{
    TGraphicControl::CMFontChanged();
    FitToText();
}

int TCustomExtLabel::AcceleratorOf(const char* caption)
{
    if (!caption)
        return 0;
    for (const char* p = caption; *p; ++p) {
        if (*p != '&')
            continue;
        // A trailing "&" has no character to mark.
        if (p[1] == '\0')
            return 0;
        if (p[1] == '&') {  // "&&" shows an "&" and marks nothing
            ++p;
            continue;
        }
        // The caption is UTF-8: the accelerator is the whole character.
        const QList<uint> code = QString::fromUtf8(p + 1).left(2).toUcs4();
        // Two UTF-16 units are enough for a surrogate pair, which toUcs4 joins into one code
        // point. Malformed UTF-8 decodes to the replacement character and gives no accelerator.
        if (code.isEmpty() || code[0] == QChar::ReplacementCharacter)
            return 0;
        return static_cast<int>(code[0]);
    }
    return 0;
}

void TCustomExtLabel::CMDialogChar(int charCode, int& result)
{
    QWidget* target = FFocusControl.data();
    if (!target || !isEnabled() || !FShowAccelChar)
        return;
    const int accel = AcceleratorOf(Caption().c_str());
    if (!accel || charCode <= 0 || charCode > 0x10FFFF)
        return;
    const char32_t a = static_cast<char32_t>(accel), k = static_cast<char32_t>(charCode);
    // A match in either upper or lower case is enough, so "&Save" answers to both "s" and "S".
    if (QChar::toUpper(a) != QChar::toUpper(k) && QChar::toLower(a) != QChar::toLower(k))
        return;
    if (!CanFocus(target))
        return;
    target->setFocus(Qt::ShortcutFocusReason);
    // Set only once the focus has been moved; on the earlier returns result keeps the caller's
    // value.
    result = 1;
}

// The messages go through the virtual Notify methods, so a derived class can override these and
// still decide whether the events fire.
void TCustomExtLabel::CMMouseEnter() { NotifyMouseEnter(); }
void TCustomExtLabel::CMMouseLeave() { NotifyMouseLeave(); }
void TCustomExtLabel::NotifyMouseEnter() { FireEvent(OnMouseEnter, this); }
void TCustomExtLabel::NotifyMouseLeave() { FireEvent(OnMouseLeave, this); }
