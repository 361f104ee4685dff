/*
 * Runs a number box whose value lives in the line edit's text: Value() parses it on demand, and
 * SetValue() clamps, formats and writes it through ShowText(). Text changes, typed or written,
 * arrive in EditorTextChanged(), which either undoes them or remembers them and fires OnChange.
 * The button, the arrow keys and StepUp()/StepDown() meet in Step(), so they share one clamping
 * path. FSettingText and FReverting let that slot tell writes and undos from user edits. The event
 * filter sees the line edit's keys first and applies the bounds when focus leaves.
 */
#include "RxSpin.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <cfenv>
#include <cmath>
#include <limits>

#include "Desktop.h"

namespace {
// Larger magnitudes cannot be shown as whole numbers exactly; a value
// without bounds is held within them.
constexpr double ValueLimit = 1e15;

// Splits off the fraction with floor: 2.5 has floor 2, even, so 2; 3.5 has floor 3, odd, so 4;
// -2.5 has floor -3, odd, so -2.
double RoundHalfEven(double v)
{
    // The platform's rounding: halves go to the even neighbour.
    const double floor = std::floor(v);
    const double diff = v - floor;
    if (diff > 0.5)
        return floor + 1;
    if (diff < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}
}  // namespace

// ---------------------------------------------------------------- button

TRxSpinButton::TRxSpinButton(TRxSpinEdit* edit) : QWidget(edit), FEdit(edit)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    connect(&FRepeat, &QTimer::timeout, this, [this] { Repeat(); });
}

// Works in doubled coordinates so that pixel centres stay whole numbers. In a 17 by 17 button, (0,
// 0) gives 17 + 17 < 578, so +1; (0, 16) gives 17 + 561 = 578, not less, so the diagonal itself
// belongs to the down half.
int TRxSpinButton::HalfAt(const QPoint& p) const
{
    const int w = width(), h = height();
    if (w <= 0 || h <= 0 || !rect().contains(p))
        return 0;
    // The diagonal runs from the bottom-left to the top-right corner; a
    // pixel whose centre lies above it (x / w + y / h < 1) is the up half.
    const long long cx = 2LL * p.x() + 1, cy = 2LL * p.y() + 1;
    return cx * h + cy * w < 2LL * w * h ? +1 : -1;
}

void TRxSpinButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    FPressed = HalfAt(event->position().toPoint());
    // Repeat() steps only while FHover equals FPressed; set here, a press held without moving
    // repeats too.
    FHover = FPressed;
    if (FPressed == 0)
        return;
    if (FEdit->Editor()->focusPolicy() != Qt::NoFocus)
        FEdit->Editor()->setFocus(Qt::MouseFocusReason);
    update();
    FEdit->Step(FPressed);
    // Held down, the button repeats: a pause, then a steady pace.
    FRepeat.start(400);
}

void TRxSpinButton::mouseMoveEvent(QMouseEvent* event)
{
    const int half = HalfAt(event->position().toPoint());
    if (half != FHover) {
        FHover = half;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TRxSpinButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FRepeat.stop();
        FPressed = 0;
        update();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// The first timeout comes after the 400 ms set by the press, later ones at the shorter interval.
// Sliding off the pressed half only pauses the stepping: the timer runs on, and coming back
// resumes it.
void TRxSpinButton::Repeat()
{
    FRepeat.setInterval(100);
    if (FPressed == 0 || !isEnabled()) {
        FRepeat.stop();
        return;
    }
    if (FHover == FPressed)
        FEdit->Step(FPressed);
}

void TRxSpinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    const int w = width(), h = height();
    const QPolygon upper({QPoint(0, 0), QPoint(w, 0), QPoint(0, h)});
    const QPolygon lower({QPoint(w, 0), QPoint(w, h), QPoint(0, h)});
    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.button());
    painter.drawRect(rect());
    // The pressed half looks sunken: darker face.
    if (FPressed != 0 && FHover == FPressed) {
        painter.setBrush(pal.mid());
        painter.drawPolygon(FPressed > 0 ? upper : lower);
    }
    // Outer bevel and the dividing diagonal.
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(0, 0, w - 1, 0);
    painter.drawLine(0, 0, 0, h - 1);
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(w - 1, 0, w - 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, 0);
    // Arrows: up in the upper-left half, down in the lower-right half.
    const QColor arrow = pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(Qt::NoPen);
    painter.setBrush(arrow);
    const int a = std::max(2, std::min(w, h) / 6);
    const QPoint up(w * 3 / 10, h * 3 / 10);
    const QPoint down(w * 7 / 10, h * 7 / 10);
    painter.drawPolygon(QPolygon({QPoint(up.x() - a, up.y() + a / 2), QPoint(up.x() + a, up.y() + a / 2), QPoint(up.x(), up.y() - a / 2)}));
    painter.drawPolygon(QPolygon({QPoint(down.x() - a, down.y() - a / 2), QPoint(down.x() + a, down.y() - a / 2), QPoint(down.x(), down.y() + a / 2)}));
}

// ---------------------------------------------------------------- editor

TRxSpinEdit::TRxSpinEdit(QWidget* parent) : QWidget(parent), TComponent(nullptr)
{
    FEditor = new QLineEdit(this);
    FEditor->setObjectName(QStringLiteral("Editor"));
    FEditor->setText(QStringLiteral("0"));
    FShownText = FEditor->text();
    FEditor->installEventFilter(this);
    FButton = new TRxSpinButton(this);
    FButton->setObjectName(QStringLiteral("Button"));
    // Focus and tab order go to the edit box; the editor itself is no stop.
    setFocusProxy(FEditor);
    connect(FEditor, &QLineEdit::textChanged, this, [this] { EditorTextChanged(); });
    resize(sizeHint());
    LayoutChildren();
}

TRxSpinEdit::~TRxSpinEdit()
{
    // No change events while the children go.
    OnChange = nullptr;
}

QSize TRxSpinEdit::sizeHint() const { return QSize(85, 21); }

std::string TRxSpinEdit::Text() const { return FEditor->text().toStdString(); }

// Reads the text without clamping: with MaxValue 100, a typed 500 reads as 500 until a step, a
// write or the loss of focus applies the bounds.
double TRxSpinEdit::Value() const
{
    const QString text = FEditor->text().trimmed();
    bool ok = false;
    double v = 0;
    if (FValueType == vtInteger) {
        // Whole numbers are parsed as such first; the double parse catches forms like "2.5" (read
        // as 2) or "1e3" (1000).
        v = static_cast<double>(text.toLongLong(&ok));
        if (!ok)
            v = QLocale::c().toDouble(text, &ok);
        if (ok)
            v = RoundHalfEven(v);
    } else {
        v = QLocale::c().toDouble(text, &ok);
    }
    if (!ok || !std::isfinite(v))
        return FValueType == vtInteger ? std::trunc(FMinValue) : FMinValue;
    return v;
}

int TRxSpinEdit::AsInteger() const
{
    const double v = RoundHalfEven(Value());
    // Tested before the cast, because converting a double outside the int range is undefined
    // behaviour.
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

double TRxSpinEdit::CheckValue(double v) const
{
    if (std::isnan(v))
        return v;
    if (!(FMinValue == 0 && FMaxValue == 0)) {
        // Where the bounds cross, the lower one wins.
        if (v > FMaxValue)
            v = FMaxValue;
        // Must come after the upper bound: with MinValue 10 and MaxValue 5, 7 becomes 5 and then
        // 10.
        if (v < FMinValue)
            v = FMinValue;
    }
    // Holds for bounded values as well, and keeps the cast to long long in FormatValue() in range.
    return std::clamp(v, -ValueLimit, ValueLimit);
}

// Uses the C locale, as Value() does when parsing, so the text reads back whatever the user's
// locale. With two decimals 2.5 becomes "2.50", in integer mode "2".
QString TRxSpinEdit::FormatValue(double v) const
{
    if (FValueType == vtInteger)
        v = RoundHalfEven(v);
    if (v == 0)
        v = 0;  // no "-0"
    if (FValueType == vtInteger)
        return QString::number(static_cast<long long>(v));
    return QLocale::c().toString(v, 'f', FDecimals);
}

void TRxSpinEdit::SetValue(double value)
{
    if (std::isnan(value))
        return;
    ShowText(FormatValue(CheckValue(value)));
}

void TRxSpinEdit::ShowText(const QString& text)
{
    if (text == FEditor->text())
        return;
    // textChanged fires OnChange before this returns.
    const bool nested = FSettingText;
    FSettingText = true;
    FShownText = text;
    FEditor->setText(text);
    // An OnChange handler may write a value itself. Restoring the earlier flag, rather than false,
    // keeps the outer write marked when the inner one ends.
    FSettingText = nested;
}

void TRxSpinEdit::EditorTextChanged()
{
    // The undo below calls setText(), which emits textChanged again; without this return the
    // second signal would be taken for another edit.
    if (FReverting)
        return;
    if (!FEditorEnabled && !FSettingText) {
        // Nothing but a value write may change a locked editor's text, not
        // even QLineEdit's own paste and cut slots, which ignore read-only.
        FReverting = true;
        FEditor->setText(FShownText);
        FReverting = false;
        return;
    }
    // Stored before OnChange fires, so a handler that locks the editor leaves the current text as
    // the one to restore.
    FShownText = FEditor->text();
    FireEvent(OnChange, this);
}

void TRxSpinEdit::SetMinValue(double value)
{
    if (!std::isnan(value))
        FMinValue = value;
}

void TRxSpinEdit::SetMaxValue(double value)
{
    if (!std::isnan(value))
        FMaxValue = value;
}

void TRxSpinEdit::SetIncrement(double value)
{
    if (std::isfinite(value))
        FIncrement = value;
}

void TRxSpinEdit::SetValueType(TValueType type)
{
    if (type == FValueType)
        return;
    // Read under the old type, before the switch: float text "2.50" shows "2" after a change to
    // integer mode.
    const double v = Value();
    FValueType = type;
    SetValue(v);
}

// The value comes from the shown text, so dropped digits are gone: "2.71" cut to one decimal is
// "2.7", and back at two it is "2.70". In integer mode the count is only stored.
void TRxSpinEdit::SetDecimals(int decimals)
{
    if (decimals < 0 || decimals > 15 || decimals == FDecimals)
        return;
    const double v = Value();
    FDecimals = decimals;
    if (FValueType == vtFloat)
        SetValue(v);
}

void TRxSpinEdit::SetEditorEnabled(bool value)
{
    FEditorEnabled = value;
    FEditor->setReadOnly(!value);
}

// Starts from the text as it stands, typed edits included. With MaxValue 10 and Increment 5, 8
// goes to 13 and is held to 10.
void TRxSpinEdit::Step(int direction)
{
    if (!isEnabled() || direction == 0)
        return;
    SetValue(Value() + direction * FIncrement);
}

void TRxSpinEdit::StepUp() { Step(+1); }

void TRxSpinEdit::StepDown() { Step(-1); }

// Judges single characters, not their place, so "1-2" can be typed; Value() then reads it as
// MinValue.
bool TRxSpinEdit::AcceptsTypedChar(QChar c) const
{
    if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+'))
        return true;
    return FValueType == vtFloat && (c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E'));
}

bool TRxSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FEditor)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        if (!isEnabled())
            return true;  // a disabled editor takes no keys
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys can arrive with the keypad flag set; dropping it keeps them stepping, while
        // Shift+Up and the like go on to the line edit.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if (FArrowKeys && mods == Qt::NoModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            Step(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
        // Tested ahead of the typing check, because Shift+Delete can be a cut and would otherwise
        // beep in a locked editor.
        const bool cutOrPaste = key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste);
        if (!FEditorEnabled) {
            if (cutOrPaste)
                return true;  // ignored
            const QString text = key->text();
            const bool typing = (!text.isEmpty() && text.at(0).isPrint()) || key->key() == Qt::Key_Backspace ||
                                key->key() == Qt::Key_Delete;
            if (typing && !(mods & Qt::ControlModifier)) {
                MessageBeep();
                return true;
            }
            return false;
        }
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint() && !(mods & Qt::ControlModifier)) {
            for (QChar c : text)
                if (!AcceptsTypedChar(c)) {
                    MessageBeep();
                    return true;
                }
        }
        return false;
    }
    if (event->type() == QEvent::FocusOut && FEditorEnabled) {
        // What was typed is held to the bounds when the user leaves.
        const double v = Value();
        // Text within the bounds stays as typed: "007" is not rewritten to "7", and no OnChange
        // fires.
        if (CheckValue(v) != v)
            SetValue(v);
    }
    return false;
}

void TRxSpinEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutChildren();
}

void TRxSpinEdit::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        FButton->update();
}

// At the default 85 by 21 the button is 17 wide at x 66. It is a sibling lying over the line edit,
// so it must be raised to be drawn and clicked; the text margin keeps digits from running beneath
// it.
void TRxSpinEdit::LayoutChildren()
{
    FEditor->setGeometry(rect());
    // One square button inside the edit box's frame, at its right end.
    const int inset = 2;
    const int side = std::max(0, height() - 2 * inset);
    FButton->setGeometry(width() - inset - side, inset, side, side);
    FEditor->setTextMargins(0, 0, side, 0);
    FButton->raise();
}
