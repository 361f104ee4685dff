// The controls of the main window and the options dialog, driven through
// Qt's real event dispatch: spin editor, radio buttons, labels, bitmap
// buttons, status bar, tool bar and menus.
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include "platform/ui/Controls.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/RxSpin.h"
#include "platform/ui/SpeedBar.h"
#include "platform/ui/StdCtrls.h"

namespace {

// Counts beeps for as long as it lives.
struct TBeepCounter {
    // Beeps heard since construction.
    int Count = 0;
    // The handler keeps a pointer to this object, so it must not outlive it.
    TBeepCounter() { SetBeepHandler([this] { ++Count; }); }
    // Clears the handler instead of putting an earlier one back, so two counters must not be alive
    // at once.
    ~TBeepCounter() { SetBeepHandler(nullptr); }
};

// A glyph strip of `count` images side by side; image i is filled with
// colours[i], and the bottom-left pixel carries `transparent`.
QImage Strip(int w, int h, const std::vector<QRgb>& colours, QRgb transparent)
{
    // The images lie left to right; column x of image i is column i * w + x of the strip.
    QImage strip(w * static_cast<int>(colours.size()), h, QImage::Format_RGB32);
    for (size_t i = 0; i < colours.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                strip.setPixel(static_cast<int>(i) * w + x, y, colours[i]);
    strip.setPixel(0, h - 1, transparent);
    // The same colour elsewhere is transparent too.
    strip.setPixel(w + 1, h - 1, transparent);
    return strip;
}

}  // namespace

// Most tests build their controls afresh under a local window, or as plain locals, and send them
// synthetic events. Handlers are usually attached once the starting values are set, so the
// counters hold just what the tested step caused.
class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    void spinEdit_data();
    void spinEdit();
    void spinEditEventBeforeWriteReturns();
    void spinEditRefusesTyping();
    void spinEditTypingWhenEnabled();
    void spinEditDisabled();
    void spinEditIncrementAndFloat();
    void spinEditTabOrder();
    void spinButtonHalves();

    void radioClick();
    void radioKeyboard();

    void labelAutoSizeAndAccelerator();
    void labelFontColor();
    void splitGlyphs_data();
    void splitGlyphs();

    void statusBarPanels_data();
    void statusBarPanels();
    void statusBarTextsAndErrors();

    void speedBarGeometryAndTooltips();
    void speedBarGlyphGreyedUntilHover();
    void speedBarDrag();

    void menus();
};

// ---------------------------------------------------------------- spin editor

void TestWidgets::spinEdit_data()
{
    // A row gives bounds and a starting value, one operation with its argument, and then the text
    // shown and the number of change events. Steps other than the combined one ignore the argument
    // and pass 0.
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("arg");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("events");

    // Writes of Value.
    QTest::newRow("clamped to max") << 0.0 << 10.0 << 5.0 << "value" << 15.0 << "10" << 1;
    QTest::newRow("clamped to min") << 1.0 << 10.0 << 5.0 << "value" << -3.0 << "1" << 1;
    // An event depends on the shown text changing, not on the write itself: 5 over 5, 12 held to
    // 10, and 5.4 shown as 5 are silent.
    QTest::newRow("same text, no event") << 0.0 << 10.0 << 5.0 << "value" << 5.0 << "5" << 0;
    QTest::newRow("clamped to shown, no event") << 0.0 << 10.0 << 10.0 << "value" << 12.0 << "10" << 0;
    QTest::newRow("rounds to shown, no event") << 0.0 << 10.0 << 5.0 << "value" << 5.4 << "5" << 0;
    // Halves go to the even neighbour: 2.5 becomes 2, but 3.5 becomes 4. Rounding halves up would
    // give 3 here.
    QTest::newRow("half to even down") << 0.0 << 10.0 << 5.0 << "value" << 2.5 << "2" << 1;
    QTest::newRow("half to even up") << 0.0 << 10.0 << 5.0 << "value" << 3.5 << "4" << 1;
    // Both bounds at 0 mean no bounds at all, so 0..0 cannot be used to pin the editor to zero;
    // equal bounds other than 0 do pin it, as the 3..3 row shows.
    QTest::newRow("0..0 is unbounded") << 0.0 << 0.0 << 0.0 << "value" << 1234.0 << "1234" << 1;
    QTest::newRow("0..0 negative") << 0.0 << 0.0 << 0.0 << "value" << -7.0 << "-7" << 1;
    // With bounds 1..0 no number satisfies both; 5 ends at the lower bound of 1, not at 0.
    QTest::newRow("crossed bounds: lower wins") << 1.0 << 0.0 << 0.0 << "value" << 5.0 << "1" << 1;
    QTest::newRow("pinned range") << 3.0 << 3.0 << 0.0 << "value" << 9.0 << "3" << 1;
    // NaN cannot be ordered against the bounds, so the write is dropped, while infinity compares
    // normally and is held to the maximum.
    QTest::newRow("NaN ignored") << 0.0 << 10.0 << 5.0 << "value" << qQNaN() << "5" << 0;
    QTest::newRow("infinity clamps") << 0.0 << 10.0 << 5.0 << "value" << qInf() << "10" << 1;
    // Bounds only store.
    QTest::newRow("max below value: no clamp") << 0.0 << 100.0 << 50.0 << "max" << 10.0 << "50" << 0;
    QTest::newRow("min above value: no clamp") << 0.0 << 100.0 << 50.0 << "min" << 60.0 << "50" << 0;
    // Steps: button halves and arrow keys.
    QTest::newRow("button up") << 0.0 << 10.0 << 5.0 << "buttonUp" << 0.0 << "6" << 1;
    QTest::newRow("button down") << 0.0 << 10.0 << 5.0 << "buttonDown" << 0.0 << "4" << 1;
    // A step held at the bound leaves the text alone, so it is silent too.
    QTest::newRow("button up at max") << 0.0 << 10.0 << 10.0 << "buttonUp" << 0.0 << "10" << 0;
    QTest::newRow("key up") << 0.0 << 10.0 << 5.0 << "keyUp" << 0.0 << "6" << 1;
    QTest::newRow("key down") << 0.0 << 10.0 << 5.0 << "keyDown" << 0.0 << "4" << 1;
    QTest::newRow("key down at min 1") << 1.0 << 10.0 << 1.0 << "keyDown" << 0.0 << "1" << 0;
    // Lowering the maximum to 10 leaves 50 on show. The key then asks for 51, which is held to 10,
    // so a step up makes the number fall, with one event.
    QTest::newRow("step after lowered max clamps") << 0.0 << 100.0 << 50.0 << "max+keyUp" << 10.0 << "10" << 1;
}

void TestWidgets::spinEdit()
{
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(double, start);
    QFETCH(QString, op);
    QFETCH(double, arg);
    QFETCH(QString, text);
    QFETCH(int, events);

    // The window is the spin editor's parent and deletes it when the test returns.
    QWidget window;
    auto* spin = new TRxSpinEdit(&window);
    spin->setGeometry(10, 10, 85, 21);
    spin->SetEditorEnabled(false);
    spin->SetValue(start);  // bounds set afterwards do not touch it
    spin->SetMinValue(minValue);
    spin->SetMaxValue(maxValue);
    // Some rows start outside their bounds, for example 0 under 3..3, so this proves that storing
    // bounds leaves the value alone.
    QCOMPARE(spin->Value(), start);
    window.show();

    int fired = 0;
    std::string seen;
    // Attached after the setup, so the writes above are not counted.
    spin->OnChange = [&](TObject* sender) {
        QCOMPARE(sender, static_cast<TObject*>(spin));
        ++fired;
        seen = spin->Text();
    };
    // The inner widgets are looked up by object name; renaming them in the control breaks this
    // lookup.
    TRxSpinButton* button = spin->findChild<TRxSpinButton*>("Button");
    QLineEdit* editor = spin->findChild<QLineEdit*>("Editor");
    QVERIFY(button && editor);

    // The mouse clicks aim near opposite corners of the button: its top left half steps up, its
    // bottom right half steps down.
    if (op == "value")
        spin->SetValue(arg);
    else if (op == "max")
        spin->SetMaxValue(arg);
    else if (op == "min")
        spin->SetMinValue(arg);
    else if (op == "buttonUp")
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    else if (op == "buttonDown")
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() - 3));
    else if (op == "keyUp")
        QTest::keyClick(editor, Qt::Key_Up);
    else if (op == "keyDown")
        QTest::keyClick(editor, Qt::Key_Down);
    else if (op == "max+keyUp") {
        spin->SetMaxValue(arg);
        QTest::keyClick(editor, Qt::Key_Up);
    } else
        QFAIL("unknown op");

    QCOMPARE(QString::fromStdString(spin->Text()), text);
    QCOMPARE(fired, events);
    // Text seen by the handler is checked only where an event is expected; otherwise seen was
    // never filled.
    if (events > 0)
        QCOMPARE(QString::fromStdString(seen), text);  // the handler saw the new text
    // Value is what the text says, not the unrounded number written: after writing 5.4 it reads 5.
    QCOMPARE(spin->Value(), text.toDouble());
}

void TestWidgets::spinEditEventBeforeWriteReturns()
{
    // Handlers nest: a write inside a change handler runs the written
    // editor's handler before the outer write returns.
    TRxSpinEdit a, b;
    // True just while SetValue(3) is running, so the log tells a handler called within the write
    // from one called later.
    bool inWrite = false;
    std::vector<std::string> log;
    a.OnChange = [&](TObject*) {
        log.push_back(std::string("a:") + a.Text() + (inWrite ? " inside" : " after"));
        // Writes the second editor from within the first one's handler, which makes the two events
        // nest.
        b.SetValue(a.Value() * 2);
    };
    b.OnChange = [&](TObject*) { log.push_back(std::string("b:") + b.Text() + (inWrite ? " inside" : " after")); };
    inWrite = true;
    a.SetValue(3);
    inWrite = false;
    // Both entries say "inside": b's event fired while a's write was still under way. A queued
    // event would say "after" or be missing.
    const std::vector<std::string> expected{"a:3 inside", "b:6 inside"};
    QCOMPARE(log, expected);

    // The value read is the shown text, parsed.
    QCOMPARE(b.Value(), 6.0);
    QCOMPARE(b.AsInteger(), 6);

    // An escaping error in the handler does not stop the write.
    std::string handled;
    SetExceptionHandler([&](const std::string& m) { handled = m; });
    // Replaces the handler that writes b, so this part concerns a alone.
    a.OnChange = [](TObject*) { throw Exception("boom"); };
    a.SetValue(4);
    // The exception handler refers to a local string and must be gone before that string is.
    SetExceptionHandler(nullptr);
    // The new text was in place before the handler threw and stays there; the error reaches the
    // exception handler instead of the caller of SetValue.
    QCOMPARE(a.Text(), std::string("4"));
    QCOMPARE(handled, std::string("boom"));
}

void TestWidgets::spinEditRefusesTyping()
{
    QWidget window;
    auto* spin = new TRxSpinEdit(&window);
    spin->SetEditorEnabled(false);
    spin->SetMaxValue(100);
    // Set from code, which works although typing is disabled.
    spin->SetValue(42);
    window.show();
    QLineEdit* editor = spin->findChild<QLineEdit*>("Editor");
    int fired = 0;
    spin->OnChange = [&](TObject*) { ++fired; };
    TBeepCounter beeps;

    QTest::keyClicks(editor, "17");
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Delete);
    // Two digits, Backspace and Delete: one beep for each refused key.
    QCOMPARE(beeps.Count, 4);

    // A known clipboard text serves two checks: pasting must not bring 99 into the editor, and
    // cutting must not replace it with 42.
    QApplication::clipboard()->setText("99");
    editor->selectAll();
    QTest::keySequence(editor, QKeySequence::Paste);
    QTest::keySequence(editor, QKeySequence::Cut);
    editor->paste();  // QLineEdit's own slot ignores read-only

    QCOMPARE(editor->text(), QString("42"));
    QCOMPARE(fired, 0);
    QCOMPARE(QApplication::clipboard()->text(), QString("99"));
    // Stepping still works.
    QTest::keyClick(editor, Qt::Key_Up);
    // Refusing edits does not block the arrow keys: 42 steps to 43, with the first event of this
    // test.
    QCOMPARE(editor->text(), QString("43"));
    QCOMPARE(fired, 1);
}

void TestWidgets::spinEditTypingWhenEnabled()
{
    QWidget window;
    auto* spin = new TRxSpinEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    spin->SetMinValue(1);
    spin->SetMaxValue(50);
    spin->SetValue(1);
    window.show();
    QLineEdit* editor = spin->findChild<QLineEdit*>("Editor");
    int fired = 0;
    spin->OnChange = [&](TObject*) { ++fired; };
    TBeepCounter beeps;

    // With the old "1" selected, the 7 replaces it; otherwise the text would become "17".
    editor->selectAll();
    QTest::keyClicks(editor, "7x");  // the letter is refused
    QCOMPARE(editor->text(), QString("7"));
    QCOMPARE(beeps.Count, 1);
    // One event for the 7 and none for the refused letter.
    QCOMPARE(fired, 1);
    QTest::keyClicks(editor, "0");
    // 70 is above the maximum of 50 and is still returned: typing is not clamped while it goes on,
    // so a caller can read a number outside the bounds.
    QCOMPARE(spin->Value(), 70.0);  // typed text is read as it stands
    // Leaving the editor holds the typed number to the bounds.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // Sent straight to the editor, so the test does not depend on the window being active.
    QApplication::sendEvent(editor, &out);
    QCOMPARE(editor->text(), QString("50"));
}

void TestWidgets::spinEditDisabled()
{
    QWidget window;
    auto* spin = new TRxSpinEdit(&window);
    spin->SetEditorEnabled(false);
    spin->SetMaxValue(10);
    spin->SetValue(5);
    // Disabled after the value is set; the container's state has to reach both inner widgets, as
    // checked below.
    spin->setEnabled(false);
    window.show();
    QLineEdit* editor = spin->findChild<QLineEdit*>("Editor");
    TRxSpinButton* button = spin->findChild<TRxSpinButton*>("Button");
    int fired = 0;
    spin->OnChange = [&](TObject*) { ++fired; };

    // Greyed with its button, no focus.
    QVERIFY(!editor->isEnabled());
    QVERIFY(!button->isEnabled());
    spin->setFocus();
    // Focus given to the control as a whole must not reach its edit box either.
    QVERIFY(!editor->hasFocus());

    // No steps from the user.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(editor, Qt::Key_Up);
    // StepUp() counts as a user's step even when called from code, and is refused while disabled;
    // SetValue() is not.
    spin->StepUp();
    QCOMPARE(editor->text(), QString("5"));
    QCOMPARE(fired, 0);

    // Code still writes it, and the change event still fires.
    spin->SetValue(7);
    QCOMPARE(editor->text(), QString("7"));
    QCOMPARE(fired, 1);
}

void TestWidgets::spinEditIncrementAndFloat()
{
    TRxSpinEdit spin;
    // The minimum stays at 0, which together with a maximum of 20 makes a real range.
    spin.SetMaxValue(20);
    spin.SetIncrement(5);
    spin.SetValue(12);
    int fired = 0;
    spin.OnChange = [&](TObject*) { ++fired; };
    spin.StepUp();  // 17
    spin.StepUp();  // 22, held at 20
    spin.StepUp();  // stays 20: no event
    QCOMPARE(spin.Text(), std::string("20"));
    // The first two calls change the text, to 17 and 20; the third leaves it at 20.
    QCOMPARE(fired, 2);

    // Float mode shows the decimals and reads them back.
    spin.SetValueType(vtFloat);
    spin.SetIncrement(0.25);
    spin.SetValue(1.5);
    // Two decimals are shown before SetDecimals() has been called.
    QCOMPARE(spin.Text(), std::string("1.50"));
    spin.StepDown();
    QCOMPARE(spin.Text(), std::string("1.25"));
    // 1.50 - 0.25 = 1.25 survives the trip through the text because two places can hold it.
    QCOMPARE(spin.Value(), 1.25);
    spin.SetValue(1.26);
    // Changing the decimals rewrites the text at once, without a new write of the value.
    spin.SetDecimals(1);
    QCOMPARE(spin.Text(), std::string("1.3"));  // shown to one place
    // Back to integers: the value is rounded.
    spin.SetValueType(vtInteger);
    // Both 1.26 and the shown 1.3 round to 1.
    QCOMPARE(spin.Text(), std::string("1"));
}

void TestWidgets::spinEditTabOrder()
{
    // Each editor is one stop of the tab order: its edit box.
    QWidget window;
    auto* first = new TRxSpinEdit(&window);
    auto* second = new TRxSpinEdit(&window);
    second->move(0, 30);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window, so wait for it before checking hasFocus().
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    // Focus set on the control lands on its edit box.
    QVERIFY(first->Editor()->hasFocus());
    // The key goes to whichever widget has the focus, as a real one would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(second->Editor()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // With two stops the order wraps round to the first editor. Were the buttons stops as well,
    // Tab would have landed on one of them.
    QVERIFY(first->Editor()->hasFocus());
}

void TestWidgets::spinButtonHalves()
{
    TRxSpinEdit spin;
    spin.resize(85, 21);
    TRxSpinButton* button = spin.Button();
    // The side length depends on the control's height, so the points below are computed from it.
    const int w = button->width(), h = button->height();
    QVERIFY(w > 4 && w == h);  // one square button
    // The diagonal from bottom-left to top-right splits it.
    QCOMPARE(button->HalfAt(QPoint(0, 0)), +1);
    // On the diagonal x + y is w - 1. With a side of 17 that is 16: (14, 1) sums to 15 and steps
    // up, while (16, 2) sums to 18 and steps down.
    QCOMPARE(button->HalfAt(QPoint(w - 3, 1)), +1);
    QCOMPARE(button->HalfAt(QPoint(1, h - 3)), +1);
    QCOMPARE(button->HalfAt(QPoint(w - 1, 2)), -1);
    // These two points lie close to the centre on either side: for 17, (6, 6) sums to 12 and (9,
    // 9) to 18.
    QCOMPARE(button->HalfAt(QPoint(w / 2 - 2, h / 2 - 2)), +1);
    QCOMPARE(button->HalfAt(QPoint(w / 2 + 1, h / 2 + 1)), -1);
    QCOMPARE(button->HalfAt(QPoint(w - 1, h - 1)), -1);
    // Coordinates start at 0, so (w, h) is already outside and belongs to neither half.
    QCOMPARE(button->HalfAt(QPoint(w, h)), 0);
    QCOMPARE(spin.ButtonKind(), bkDiagonal);
}

// ---------------------------------------------------------------- radio buttons

void TestWidgets::radioClick()
{
    QWidget window;
    // A plain widget that gives a and b a parent of their own, apart from the third button.
    auto* group = new QWidget(&window);
    auto* a = new TRadioButton(group);
    auto* b = new TRadioButton(group);
    auto* elsewhere = new TRadioButton(&window);
    a->SetCaption("&Cell Size");
    b->SetCaption("&Grid Size");
    a->setGeometry(0, 0, 100, 20);
    b->setGeometry(0, 30, 100, 20);
    elsewhere->setGeometry(0, 80, 100, 20);
    group->setGeometry(0, 0, 120, 60);
    // Checked before the handlers are attached, so the list of clicks starts empty.
    a->SetChecked(true);
    elsewhere->SetChecked(true);
    window.show();

    std::vector<TObject*> clicks;
    auto record = [&](TObject* s) { clicks.push_back(s); };
    a->OnClick = record;
    b->OnClick = record;
    elsewhere->OnClick = record;

    QTest::mouseClick(b, Qt::LeftButton);
    // One entry: the newly checked button reports, while a, which loses its mark in the same step,
    // does not.
    QCOMPARE(clicks, std::vector<TObject*>{b});
    QVERIFY(b->Checked() && !a->Checked());
    QVERIFY(elsewhere->Checked());  // another parent is another group

    QTest::mouseClick(b, Qt::LeftButton);  // the checked one again
    // Clicking the checked button changes nothing and so runs no OnClick.
    QCOMPARE(clicks.size(), size_t(1));

    // OnClick follows the change to checked, not the mouse: code that calls SetChecked(true) must
    // expect its own handler to run.
    a->SetChecked(true);  // code checks it: it became the checked one
    QCOMPARE(clicks, (std::vector<TObject*>{b, a}));
    QVERIFY(!b->Checked());
    a->SetChecked(true);
    // A repeated write is as silent as a repeated click.
    QCOMPARE(clicks.size(), size_t(2));
}

void TestWidgets::radioKeyboard()
{
    QWidget window;
    auto* a = new TRadioButton(&window);
    auto* b = new TRadioButton(&window);
    a->SetCaption("&Cell Size");
    b->SetCaption("&Grid Size");
    b->move(0, 30);
    a->SetChecked(true);
    window.show();
    std::vector<TObject*> clicks;
    // One handler for both buttons; the sender tells them apart.
    a->OnClick = b->OnClick = [&](TObject* s) { clicks.push_back(s); };

    QTest::keyClick(b, Qt::Key_Space);
    QCOMPARE(clicks, std::vector<TObject*>{b});
    QTest::keyClick(b, Qt::Key_Space);  // already checked
    QCOMPARE(clicks.size(), size_t(1));
    // The arrow key moves the focus between the buttons, which needs an active window; Space above
    // was sent straight to b.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Up);  // the arrow moves to the other and checks it
    QVERIFY(a->Checked());
    QCOMPARE(clicks, (std::vector<TObject*>{b, a}));

    // A radio button read from a layout fires nothing while loading.
    TComponent::BeginLoading();
    TRadioButton loading;
    int fired = 0;
    loading.OnClick = [&](TObject*) { ++fired; };
    loading.SetChecked(true);
    // Loading ends before the count is checked, so the event is shown to be dropped, not postponed
    // until the end.
    TComponent::EndLoading(&loading);
    QCOMPARE(fired, 0);
}

// ---------------------------------------------------------------- label, glyphs

void TestWidgets::labelAutoSizeAndAccelerator()
{
    QWidget window;
    auto* accel = new TLabel(&window);
    auto* plain = new TLabel(&window);
    accel->SetCaption("&Width:");
    plain->SetCaption("Width:");
    // The ampersand is no character of its own: same size as the plain text.
    QCOMPARE(accel->size(), plain->size());
    // Measured with the label's own font, so the width is the bare text without any margin.
    QCOMPARE(accel->width(), QFontMetrics(accel->font()).horizontalAdvance("Width:"));
    // ... but the accelerator letter is underlined: the pictures differ.
    plain->move(0, 40);
    window.resize(200, 100);
    window.show();
    // The labels have equal size and text, which leaves the underline as the difference.
    QVERIFY(accel->grab().toImage() != plain->grab().toImage());

    // With ShowAccelChar off the ampersand is shown and the label widens.
    accel->SetShowAccelChar(false);
    // The ampersand is now a drawn character, and the label resizes at once without a new caption.
    QVERIFY(accel->width() > plain->width());

    // The size follows a longer caption and a larger font.
    const int before = plain->width();
    plain->SetCaption("Columns count:");
    QVERIFY(plain->width() > before);
    QFont big = plain->font();
    big.setPixelSize(30);
    // Taken after the longer caption was set, so just the font can account for the growth in
    // height.
    const QSize small = plain->size();
    plain->setFont(big);
    QVERIFY(plain->height() > small.height());

    // Without AutoSize it keeps its place.
    plain->SetAutoSize(false);
    // A deliberately wrong size: were the label still sizing itself, the next caption would
    // replace it.
    plain->resize(10, 10);
    plain->SetCaption("none");
    QCOMPARE(plain->size(), QSize(10, 10));
}

void TestWidgets::labelFontColor()
{
    TLabel label;
    label.SetCaption("+10");
    label.SetFontColor(clMaroon);
    QFont f = label.font();
    // A large bold font gives strokes thick enough to hold pixels of the full text colour; thin
    // antialiased ones might be blends throughout.
    f.setPixelSize(20);
    f.setBold(true);
    label.setFont(f);
    // RGB32 has no transparency, so a pixel can be compared directly with an opaque colour.
    const QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int maroon = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(0x80, 0, 0))
                ++maroon;
    // A handful of exact matches is enough; the number depends on the font and on antialiasing.
    QVERIFY2(maroon > 5, "the text is drawn in maroon");
}

void TestWidgets::splitGlyphs_data()
{
    // A row holds the strip's width, the number of images asked for, the number returned and the
    // width of one: 36 pixels in 2 images make 18 each.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("imageWidth");
    QTest::newRow("check mark pair") << 36 << 2 << 2 << 18;
    QTest::newRow("tool glyph pair") << 32 << 2 << 2 << 16;
    QTest::newRow("single") << 16 << 1 << 1 << 16;
    QTest::newRow("no count") << 16 << 0 << 0 << 0;
    // 1 / 2 is 0 in whole numbers; an image without width is no image, so the result is empty.
    QTest::newRow("narrower than count") << 1 << 2 << 0 << 0;
}

void TestWidgets::splitGlyphs()
{
    QFETCH(int, width);
    QFETCH(int, count);
    QFETCH(int, images);
    QFETCH(int, imageWidth);
    QImage strip(width, 16, QImage::Format_RGB32);
    strip.fill(qRgb(0, 200, 0));
    // The right half is grey, so in a pair the second image differs from the first.
    for (int y = 0; y < 16; ++y)
        for (int x = width / 2; x < width; ++x)
            strip.setPixel(x, y, qRgb(128, 128, 128));
    strip.setPixel(0, 15, qRgb(255, 0, 255));
    // Puts the same colour into the top right corner, far from the pixel that defines it. Very
    // narrow strips are left out; they yield no images.
    if (width > 3)
        strip.setPixel(width - 1, 0, qRgb(255, 0, 255));
    const std::vector<QImage> split = SplitGlyphs(strip, count);
    QCOMPARE(int(split.size()), images);
    // Nothing to inspect, and indexing the empty vector below would be undefined.
    if (images == 0)
        return;
    QCOMPARE(split[0].width(), imageWidth);
    QCOMPARE(qAlpha(split[0].pixel(0, 15)), 0);           // the bottom-left colour is see-through
    QCOMPARE(qAlpha(split.back().pixel(imageWidth - 1, 0)), 0);  // wherever it occurs
    // A pixel of another colour stays fully opaque.
    QCOMPARE(qAlpha(split[0].pixel(1, 1)), 255);
    // A picture that failed to load gives an empty list.
    QVERIFY(SplitGlyphs(QImage(), 2).empty());
}

// ---------------------------------------------------------------- status bar

void TestWidgets::statusBarPanels_data()
{
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<QList<int>>("rights");
    // Right edges add up the widths: 80, 80 + 100, 180 + 100. The last panel takes what is left,
    // up to the bar's 472, whatever its own width of 50.
    QTest::newRow("main window width") << 472 << QList<int>{80, 180, 280, 472};
    QTest::newRow("wider window") << 900 << QList<int>{80, 180, 280, 900};
    // Narrower than the fixed panels: the last one shrinks to nothing.
    QTest::newRow("narrow window") << 200 << QList<int>{80, 180, 280, 280};
}

void TestWidgets::statusBarPanels()
{
    QFETCH(int, barWidth);
    QFETCH(QList<int>, rights);
    TStatusBar bar;
    bar.setProperty("panelWidths", "80,100,100,50");  // as a layout file sets it
    QCOMPARE(bar.Panels().Count(), 4);
    // The stored width stays 50 although the panel is drawn to the bar's edge.
    QCOMPARE(bar.Panels()[3].Width(), 50);
    bar.resize(barWidth, bar.height());
    // The height is a fixed 19, set by the bar itself.
    QCOMPARE(bar.height(), 19);
    int left = 0;
    for (int i = 0; i < 4; ++i) {
        const TRect r = bar.PanelRect(i);
        // Panels adjoin: one starts exactly where the previous one ended.
        QCOMPARE(r.Left, left);
        QCOMPARE(r.Right, rights[i]);
        left = r.Right;
    }
    // An index past the end gives an empty rectangle here, whereas Panels()[4] throws, as the next
    // test shows.
    QCOMPARE(bar.PanelRect(4), TRect{});
}

void TestWidgets::statusBarTextsAndErrors()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto* bar = new TStatusBar(&window);
    layout->addWidget(bar);
    // The widths come to 330, so in a window of 480 the last panel runs from 280 to 480.
    for (int w : {80, 100, 100, 50})
        bar->Panels().Add().SetWidth(w);
    window.resize(480, 200);
    window.show();
    QCOMPARE(bar->PanelRect(3).Right, 480);  // follows the window

    for (int i = 0; i < 4; ++i)
        QVERIFY(bar->Panels()[i].Text().empty());
    // Taken while the four texts are empty, to show below that setting a text repaints the bar.
    const QImage empty = bar->grab().toImage();
    bar->Panels()[1].SetText("Grid size: 4x2");
    QCOMPARE(bar->Panels()[1].Text(), std::string("Grid size: 4x2"));
    QVERIFY(bar->grab().toImage() != empty);

    QVERIFY_THROWS_EXCEPTION(Exception, bar->Panels()[4]);
    // Negative indexes throw as well, rather than being taken as large unsigned ones.
    QVERIFY_THROWS_EXCEPTION(Exception, bar->Panels()[-1]);
    bar->Panels()[0].SetWidth(-5);
    // A negative width is stored as 0, so right edges never run backwards.
    QCOMPARE(bar->Panels()[0].Width(), 0);
}

// ---------------------------------------------------------------- tool bar

void TestWidgets::speedBarGeometryAndTooltips()
{
    QWidget window;
    auto* bar = new TSpeedBar(&window);
    bar->SetBoundLines(blTop);
    bar->SetOptions(sbAllowDrag | sbFlatBtns | sbGrayedBtns | sbTransparentBtns);
    auto* section = new TSpeedbarSection(bar);
    section->setObjectName("SpeedbarSection1");
    section->SetCaption("File");
    // An item's name and left edge, the hint as a layout gives it, and the tooltip expected from
    // it.
    struct TRow {
        const char* name;
        int left;
        const char* hint;
        const char* tip;
    };
    const TRow rows[] = {
        {"bLoadButton", 3, "Load bitmap", "Load bitmap"},
        {"bBitmapSettings", 27, "Bitmap options|", "Bitmap options"},
        {"bCloseButton", 67, "Exit", "Exit"},
        {"bLong", 100, "Short|Long hint for the status bar", "Short"},
    };
    for (const TRow& r : rows) {
        // The parent is the section, yet the bar must count the item and find it by name.
        auto* item = new TSpeedItem(section);  // as a layout may nest them
        item->setObjectName(r.name);
        item->setGeometry(r.left, 3, 24, 23);
        item->SetHint(r.hint);
    }
    // Called by hand because the bar is built in code; a test that skipped it would not exercise
    // the set-up that follows reading a layout.
    bar->Loaded();
    bar->resize(480, bar->height());
    window.resize(480, 100);
    window.show();

    // The buttons run from 3 to 26, which leaves 3 pixels below them.
    QCOMPARE(bar->height(), 29);
    QCOMPARE(bar->ItemCount(), 4);
    QCOMPARE(section->Count(), 4);
    QCOMPARE(bar->Items(1)->Section(), section);

    // Without ShowHint, no tooltip.
    bar->SetShowHint(false);
    // This pointer, to the load button, is used again for the click at the end; the loop below has
    // its own variable of the same name.
    auto* item = bar->findChild<TSpeedItem*>("bLoadButton");
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), item->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(item, &help);
    QVERIFY(!QToolTip::isVisible());
    bar->SetShowHint(true);
    for (const TRow& r : rows) {
        auto* item = bar->findChild<TSpeedItem*>(r.name);
        QVERIFY(item);
        QCOMPARE(item->geometry(), QRect(r.left, 3, 24, 23));
        // The text before the bar character is the tooltip. With nothing after it, as in "Bitmap
        // options|", the character itself must not show.
        QCOMPARE(item->toolTip(), QString(r.tip));
        // Real dispatch: the help event shows the short hint.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), item->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(item, &help);
        QVERIFY(QToolTip::isVisible());
        // The text is compared as well, because a tooltip left from the previous item would
        // already satisfy isVisible().
        QCOMPARE(QToolTip::text(), QString(r.tip));
    }
    QCOMPARE(GetLongHint("Short|Long"), std::string("Long"));
    // Without a bar character the whole hint serves as both the short and the long one.
    QCOMPARE(GetLongHint("Exit"), std::string("Exit"));


    // A click runs OnClick with the item as sender.
    TObject* sender = nullptr;
    item->OnClick = [&](TObject* s) { sender = s; };
    // A press and release inside the button, sent through Qt, so the item's own mouse handling is
    // what runs OnClick.
    QTest::mouseClick(item, Qt::LeftButton);
    QCOMPARE(sender, static_cast<TObject*>(item));
}

void TestWidgets::speedBarGlyphGreyedUntilHover()
{
    QWidget window;
    auto* bar = new TSpeedBar(&window);
    bar->SetOptions(sbFlatBtns | sbGrayedBtns | sbTransparentBtns);
    auto* item = new TSpeedItem(bar);
    item->move(3, 3);
    const QRgb yellow = qRgb(255, 255, 0), grey = qRgb(128, 128, 128), teal = qRgb(0, 128, 128);
    // Image 0, in yellow, is the normal look and image 1, in grey, the greyed one; teal marks what
    // is see-through.
    item->SetGlyph(Strip(16, 16, {yellow, grey}, teal));
    window.show();

    QImage now = item->CurrentGlyph();
    QCOMPARE(now.size(), QSize(16, 16));
    QCOMPARE(now.pixel(5, 5), grey);  // greyed while the mouse is away
    // Strip() puts teal at (17, 15), which is (1, 15) in the second image. The colour is taken
    // from the first image's corner but removed here too.
    QCOMPARE(qAlpha(now.pixel(1, 15)), 0);  // the strip's bottom-left colour
    // The enter and leave events are made by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), item->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(item, &enter);
    QVERIFY(item->MouseInControl());
    QCOMPARE(item->CurrentGlyph().pixel(5, 5), yellow);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(item, &leave);
    QCOMPARE(item->CurrentGlyph().pixel(5, 5), grey);

    // Without sbGrayedBtns the normal image shows all the time.
    bar->SetOptions(sbFlatBtns);
    // The option takes effect at once, with the mouse still away.
    QCOMPARE(item->CurrentGlyph().pixel(5, 5), yellow);
    // A missing picture shows nothing, and does not fail.
    item->SetGlyphResource(":/no/such/glyph.bmp");
    QVERIFY(item->CurrentGlyph().isNull());
    // Painting the item without a picture has to work too; this forces one paint.
    item->grab();
}

void TestWidgets::speedBarDrag()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TSpeedBar(&window);
    auto* client = new QWidget(&window);
    auto* status = new TStatusBar(&window);
    layout->addWidget(bar);
    // The stretch gives the client area the spare height, which keeps the bar at the top and the
    // status bar at the bottom.
    layout->addWidget(client, 1);
    layout->addWidget(status);
    auto* item = new TSpeedItem(bar);
    item->move(3, 3);
    window.resize(400, 300);
    window.show();

    // The start is in the bar's coordinates and the end in the window's. The end is converted to
    // the bar's own coordinates for the release, since that is where the event is delivered.
    auto drag = [&](QPoint from, QPoint toInWindow) {
        QTest::mousePress(bar, Qt::LeftButton, {}, from);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFrom(&window, toInWindow));
    };
    // Not allowed: nothing moves.
    drag(QPoint(200, 10), QPoint(200, 250));
    // Without sbAllowDrag the same gesture leaves the bar first in the layout.
    QCOMPARE(layout->indexOf(bar), 0);

    bar->SetOptions(sbAllowDrag);
    drag(QPoint(200, 10), QPoint(200, 250));
    // The release at y = 250 lies in the lower part of the 300 high window, so the bar docks at
    // the bottom.
    QVERIFY(bar->AtBottom());
    QCOMPARE(layout->indexOf(bar), 1);  // above the status bar
    QCOMPARE(layout->indexOf(status), 2);
    // Back up to y = 20. The starting point is relative to the bar, so it still hits the bar in
    // its new place.
    drag(QPoint(200, 10), QPoint(200, 20));
    QVERIFY(!bar->AtBottom());
    QCOMPARE(layout->indexOf(bar), 0);
    // A press on a button is the button's, not a drag.
    QTest::mousePress(item, Qt::LeftButton);
    // Released at the same point that moved the bar before, so the press on the item is what makes
    // the difference.
    QTest::mouseRelease(item, Qt::LeftButton, {}, item->mapFrom(&window, QPoint(200, 250)));
    QCOMPARE(layout->indexOf(bar), 0);
}

// ---------------------------------------------------------------- menus

void TestWidgets::menus()
{
    // Declared first and therefore destroyed last, after the menus below that show its items.
    TComponent owner(nullptr);
    auto* file = new TMenuItem(&owner);
    file->SetCaption("&File");
    auto* load = new TMenuItem(&owner);
    load->SetCaption("&Load bitmap...");
    auto* line = new TMenuItem(&owner);
    // A caption of a single dash makes the item a separator, as IsLine() confirms below.
    line->SetCaption("-");
    file->Add(load);
    file->Add(line);
    TMainMenu bar;
    bar.Add(file);
    QCOMPARE(bar.Count(), 1);
    QCOMPARE(bar.Items(0), file);
    QCOMPARE(file->Count(), 2);
    QCOMPARE(file->Items(1), line);
    QVERIFY(line->IsLine() && !load->IsLine());
    QCOMPARE(load->Caption(), std::string("&Load bitmap..."));
    // The index after the last item throws instead of returning null.
    QVERIFY_THROWS_EXCEPTION(Exception, file->Items(2));
    // The way back from a Qt action to the item it belongs to.
    QCOMPARE(TMenuItem::FromAction(load->Action()), load);

    TPopupMenu popup;
    auto* selected = new TMenuItem(&owner);
    selected->SetCaption("Selected Save...");
    auto* batch = new TMenuItem(&owner);
    batch->SetCaption("Batch Save...");
    popup.Add(selected);
    popup.Add(batch);
    selected->SetDefault(true);
    QVERIFY(selected->Action()->font().bold());
    QVERIFY(!batch->Action()->font().bold());
    // Default means two things at once: a bold caption and being the menu's own default action.
    QCOMPARE(popup.defaultAction(), selected->Action());

    // A real click on the opened menu runs the item's OnClick.
    int opened = 0;
    popup.OnPopup = [&](TObject*) { ++opened; };
    TObject* sender = nullptr;
    batch->OnClick = [&](TObject* s) { sender = s; };
    // Returns while the menu is still open, so the test can go on to click in it.
    popup.Popup(100, 100);
    QVERIFY(popup.isVisible());
    // OnPopup has run once by the time Popup() returns.
    QCOMPARE(opened, 1);
    // The position comes from the menu's own geometry, as entry sizes vary with font and style.
    QTest::mouseClick(&popup, Qt::LeftButton, {}, popup.actionGeometry(batch->Action()).center());
    QCOMPARE(sender, static_cast<TObject*>(batch));
    // Choosing an entry closes the menu.
    QVERIFY(!popup.isVisible());

    // An item that goes first leaves the menus intact.
    delete line;
    // Deleting the separator takes it out of its parent menu: two items become one.
    QCOMPARE(file->Count(), 1);
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
