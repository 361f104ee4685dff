// A windowless label that draws its caption flat, with a drop shadow, or
// raised or inset: two or three passes of the caption at small offsets,
// the last one in the font colour.
#pragma once

#include <QPointer>

#include "platform/ui/Controls.h"
#include "platform/ui/TextDraw.h"

enum TDrawType : unsigned char { dtNone, dtShadow, dtLightRaised, dtHeavyRaised, dtLightInsert, dtHeavyInsert };

class TCustomExtLabel : public TGraphicControl {
    Q_OBJECT
    // Layout-file properties; drawType and alignment take the numbers of
    // TDrawType and TAlignment, colours TColor values.
    Q_PROPERTY(int shadowIndent READ ShadowIndent WRITE SetShadowIndent)
    Q_PROPERTY(int drawType READ QtDrawType WRITE SetQtDrawType)
    Q_PROPERTY(int lightColor READ LightColor WRITE SetLightColor)
    Q_PROPERTY(int darkColor READ DarkColor WRITE SetDarkColor)
    Q_PROPERTY(int alignment READ QtAlignment WRITE SetQtAlignment)
    Q_PROPERTY(bool autoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool wordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(bool showAccelChar READ ShowAccelChar WRITE SetShowAccelChar)
    Q_PROPERTY(bool transparent READ Transparent WRITE SetTransparent)
public:
    explicit TCustomExtLabel(QWidget* parent = nullptr);

    int ShadowIndent() const { return FShadowIndent; }
    void SetShadowIndent(int value);  // -50..50; others are refused
    TDrawType DrawType() const { return FDrawType; }
    void SetDrawType(TDrawType value);
    TColor LightColor() const { return FLightColor; }
    void SetLightColor(TColor value);
    TColor DarkColor() const { return FDarkColor; }
    void SetDarkColor(TColor value);
    // Not owned; cleared when it is destroyed.
    TWinControl* FocusControl() const { return FFocusControl.data(); }
    void SetFocusControl(TWinControl* control);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);
    // The negation of the opaque control style.
    bool Transparent() const { return (ControlStyle() & csOpaque) == 0; }
    void SetTransparent(bool value);

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    // The caption's accelerator character as a Unicode code point (after
    // the first "&" that is not part of an "&&"), or 0.
    static int AcceleratorOf(const char* caption);

    int QtDrawType() const { return FDrawType; }
    void SetQtDrawType(int value) { SetDrawType(static_cast<TDrawType>(value)); }
    int QtAlignment() const { return FAlignment; }
    void SetQtAlignment(int value);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void Paint() override;

    virtual void NotifyMouseEnter();
    virtual void NotifyMouseLeave();

    void CMTextChanged() override;
    void CMFontChanged() override;
    void CMDialogChar(int charCode, int& result) override;
    void CMMouseEnter() override;
    void CMMouseLeave() override;

    // Draws the caption into rect, or measures it with DT_CALCRECT (then
    // only rect's right and bottom edges are meaningful afterwards).
    void DrawLabelText(TRect& rect, unsigned short flags);
    void FitToText();

private:
    int FShadowIndent = 2;
    TDrawType FDrawType = dtLightRaised;
    TColor FLightColor = clWhite;
    TColor FDarkColor = clBlack;
    QPointer<QWidget> FFocusControl;
    TComponent* FFocusComponent = nullptr;  // the same control, as removal notices name it
    TAlignment FAlignment = taLeftJustify;
    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FShowAccelChar = true;
};

class TExtLabel : public TCustomExtLabel {
    Q_OBJECT
public:
    explicit TExtLabel(QWidget* parent = nullptr) : TCustomExtLabel(parent) {}
};
