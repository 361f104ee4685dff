// The spin editor: a number in an edit box with a spin button beside it.
//
// Value logic of its own (not QSpinBox's, which re-clamps and signals by
// itself):
//  - Value() parses the shown text (integer mode: a whole number; text
//    that is no number reads as MinValue). SetValue(v) clamps v into the
//    bounds and shows it, in integer mode rounded to the nearest whole
//    number (halves to even).
//  - Bounds: MinValue and MaxValue only store the bound; they neither
//    re-clamp the shown value nor raise an event. The bounds clamp a write
//    as follows: MinValue == MaxValue == 0 (a new editor's bounds) means no
//    bound at all; otherwise the value is raised to MinValue and lowered to
//    MaxValue, and where the two cross (MinValue > MaxValue) the lower bound
//    wins, so an editor with MinValue 1 never shows less than 1.
//  - OnChange fires exactly when the shown text changes: at once, inside
//    the write that changed it, before SetValue returns; a write that
//    leaves the text as it was fires nothing. Disabled editors too.
//  - A step (the spin button's halves, the Up and Down keys while
//    ArrowKeys is on) writes Value +/- Increment through the same clamping:
//    one OnChange after the new text is shown, none when the text stays.
//    Holding the button repeats the step.
//  - EditorEnabled false: the edit box is read-only for the user; typed
//    characters are refused with a beep (MessageBeep, Desktop.h), cutting
//    and pasting do nothing. Stepping still works.
//  - Enabled false (QWidget::setEnabled): edit box and button are greyed,
//    take no focus, no keys and no steps; SetValue still works.
//  - Non-finite values (NaN) are ignored; infinities clamp like any value
//    and, with no bound, are held to +/- 1e15.
// With EditorEnabled on, the user may type digits, a sign and (float mode)
// the decimal point; other characters are refused with a beep. Leaving the
// editor re-applies the bounds to what was typed.
//
// Children (object names): "Editor" (the QLineEdit) and "Button" (the spin
// button: one square split by the diagonal from its bottom-left to its
// top-right corner: the upper-left half steps up, the lower-right half
// steps down).
// Qt properties (layout file): value, minValue, maxValue, increment
// (double), editorEnabled, arrowKeys (bool), decimals (int), valueType
// (int: 0 integer, 1 float).
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>

#include "Classes.h"

enum TValueType { vtInteger, vtFloat };
enum TSpinButtonKind { bkStandard, bkDiagonal };

class TRxSpinEdit;

// The spin button of the editor. Press on the upper-left half steps up,
// on the lower-right half down; held, it repeats.
class TRxSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit TRxSpinButton(TRxSpinEdit* edit);

    // Which half a point falls in: +1 up, -1 down, 0 outside.
    int HalfAt(const QPoint& p) const;
    int PressedHalf() const { return FPressed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Repeat();

    TRxSpinEdit* FEdit;
    QTimer FRepeat;
    int FPressed = 0;
    int FHover = 0;
};

class TRxSpinEdit : public QWidget, public TComponent {
    Q_OBJECT
    Q_PROPERTY(double value READ Value WRITE SetValue)
    Q_PROPERTY(double minValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(double maxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(double increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(bool editorEnabled READ EditorEnabled WRITE SetEditorEnabled)
    Q_PROPERTY(bool arrowKeys READ ArrowKeys WRITE SetArrowKeys)
    Q_PROPERTY(int decimals READ Decimals WRITE SetDecimals)
    Q_PROPERTY(int valueType READ ValueTypeInt WRITE SetValueTypeInt)
public:
    explicit TRxSpinEdit(QWidget* parent = nullptr);
    ~TRxSpinEdit() override;

    double Value() const;
    void SetValue(double value);
    double MinValue() const { return FMinValue; }
    void SetMinValue(double value);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double value);
    double Increment() const { return FIncrement; }
    void SetIncrement(double value);

    // Value as an integer (rounded; saturates at the int range).
    int AsInteger() const;

    TValueType ValueType() const { return FValueType; }
    void SetValueType(TValueType type);
    int Decimals() const { return FDecimals; }
    void SetDecimals(int decimals);  // 0..15

    bool EditorEnabled() const { return FEditorEnabled; }
    void SetEditorEnabled(bool value);
    bool ArrowKeys() const { return FArrowKeys; }
    void SetArrowKeys(bool value) { FArrowKeys = value; }
    TSpinButtonKind ButtonKind() const { return bkDiagonal; }

    // The setters uic calls for the Qt properties.
    void setValue(double v) { SetValue(v); }
    void setMinValue(double v) { SetMinValue(v); }
    void setMaxValue(double v) { SetMaxValue(v); }
    void setIncrement(double v) { SetIncrement(v); }
    void setEditorEnabled(bool v) { SetEditorEnabled(v); }
    void setArrowKeys(bool v) { SetArrowKeys(v); }
    void setDecimals(int d) { SetDecimals(d); }
    void setValueType(int t) { SetValueTypeInt(t); }

    // The shown text.
    std::string Text() const;

    // One step up or down, as the spin button does (ignored while disabled).
    void StepUp();
    void StepDown();

    TNotifyEvent OnChange;

    // The value a write of v would store (bounds applied, not rounded).
    double CheckValue(double v) const;

    QLineEdit* Editor() const { return FEditor; }
    TRxSpinButton* Button() const { return FButton; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TRxSpinButton;
    void Step(int direction);
    QString FormatValue(double v) const;
    void ShowText(const QString& text);
    void EditorTextChanged();
    void LayoutChildren();
    int ValueTypeInt() const { return FValueType; }
    void SetValueTypeInt(int t) { SetValueType(t == vtFloat ? vtFloat : vtInteger); }
    bool AcceptsTypedChar(QChar c) const;

    QLineEdit* FEditor = nullptr;
    TRxSpinButton* FButton = nullptr;
    double FMinValue = 0;
    double FMaxValue = 0;
    double FIncrement = 1;
    TValueType FValueType = vtInteger;
    int FDecimals = 2;
    bool FEditorEnabled = true;
    bool FArrowKeys = true;
    bool FSettingText = false;
    bool FReverting = false;
    QString FShownText;  // the text the last write (or the user) left
};
