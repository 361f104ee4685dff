// Standard controls: label, group box, radio button and the bitmap button.
//
// Each is a Qt widget first and a TComponent second, so uic can create it
// from a layout (<customwidgets>: class, extends, header
// "platform/ui/StdCtrls.h"). Captions use "&" for the accelerator letter
// ("&&" for an ampersand). The Qt properties listed with each class can be
// set in the layout file.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <string>
#include <vector>

#include "Classes.h"

// A static text. With AutoSize (the default) it takes the size of its
// caption whenever the caption or font changes, and at the end of loading.
// The accelerator letter is underlined; it moves no focus.
// Qt properties: fontColor (int TColor), autoSize (bool); text is the caption.
class TLabel : public QLabel, public TComponent, public TSelfSizing {
    Q_OBJECT
    Q_PROPERTY(int fontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(bool autoSize READ AutoSize WRITE SetAutoSize)
public:
    explicit TLabel(QWidget* parent = nullptr);

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // The text colour; clWindowText (the default) follows the palette.
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor color);
    bool AutoSize() const { return FAutoSize; }
    bool SizesItself() const override { return FAutoSize; }
    void SetAutoSize(bool value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);
    // The setters uic calls for the Qt properties.
    void setFontColor(int color) { SetFontColor(color); }
    void setAutoSize(bool value) { SetAutoSize(value); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void Loaded() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FitToText();

    TColor FFontColor = clWindowText;
    bool FAutoSize = true;
    bool FShowAccelChar = true;
};

class TGroupBox : public QGroupBox, public TComponent {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent = nullptr);

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    // Where the etched frame runs: its top line through the middle of the
    // caption, which sits on it 8 pixels from the left, as the platform
    // draws it. The layout's places of the controls inside count from the
    // box's top-left corner, so they clear the line as designed.
    QRect FrameRect() const;
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// OnClick fires when the button becomes the checked one: by mouse, by
// keyboard (Space, arrow keys within the group, its accelerator) or by
// SetChecked(true) from code, not while the layout is being read, and not
// when the checked one is clicked again. Checking one unchecks the other
// radio buttons of the same parent.
class TRadioButton : public QRadioButton, public TComponent {
    Q_OBJECT
public:
    explicit TRadioButton(QWidget* parent = nullptr);

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool value) { setChecked(value); }

    TNotifyEvent OnClick;
};

// A push button with a glyph. A click fires OnClick; with a ModalResult
// other than mrNone it also sets that result on its form (Forms.h), which
// ends the form's modal showing once the click has been handled. Enter
// presses the form's Default button wherever the focus is (and the focused
// button itself); Escape presses the Cancel button. No other button
// becomes a default on its own.
// Glyph: NumGlyphs images side by side (normal, disabled, ...); the colour
// of the bottom-left pixel is transparent.
// Qt properties: text (the caption), default (QPushButton's own: the
// Default flag), modalResult (int), cancel (bool), glyphResource (QString,
// a resource path read by LoadResourceBitmap), numGlyphs (int).
class TBitBtn : public QPushButton, public TComponent, public TDialogButton {
    Q_OBJECT
    Q_PROPERTY(int modalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool cancel READ Cancel WRITE SetCancel)
    Q_PROPERTY(QString glyphResource READ GlyphResource WRITE SetGlyphResource)
    Q_PROPERTY(int numGlyphs READ NumGlyphs WRITE SetNumGlyphs)
public:
    explicit TBitBtn(QWidget* parent = nullptr);

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result) { FModalResult = result; }
    bool Default() const override { return isDefault(); }
    void SetDefault(bool value);
    void setDefault(bool value) { SetDefault(value); }  // never auto-default
    bool Cancel() const override { return FCancel; }
    void SetCancel(bool value) { FCancel = value; }

    // A missing or unreadable picture shows no glyph.
    void SetGlyph(const QImage& glyph);
    QImage Glyph() const { return FGlyph; }
    QString GlyphResource() const { return FGlyphResource; }
    void SetGlyphResource(const QString& path);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int count);  // 1..4; others ignored
    // The setters uic calls for the Qt properties.
    void setModalResult(int result) { SetModalResult(result); }
    void setCancel(bool value) { SetCancel(value); }
    void setGlyphResource(const QString& path) { SetGlyphResource(path); }
    void setNumGlyphs(int count) { SetNumGlyphs(count); }

    // Presses the button as a user's click would.
    void Click() override;
    TNotifyEvent OnClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void UpdateIcon();
    void Clicked();

    int FModalResult = 0;
    bool FCancel = false;
    QImage FGlyph;
    QString FGlyphResource;
    int FNumGlyphs = 1;
};

// Splits a glyph strip into `count` equal images; the bottom-left pixel's
// colour becomes transparent in all of them. An empty strip gives none.
std::vector<QImage> SplitGlyphs(const QImage& strip, int count);
