// Forms and the application object: reading a layout, modal showing and
// its ways out, keys, placement, the paint hook, the message loop and the
// default error handler.
#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/RxSpin.h"
#include "tests/support/qt/ScriptedDialogs.h"
#include "platform/ui/StdCtrls.h"

namespace {

// What a modal test reports when its actions left the form open.
constexpr int StillOpen = 99;

// A small dialog built the way a layout builds one: widgets and an action
// created with object names, then adopted by the form.
class TTestDialog : public TForm {
public:
    // These pointers are filled by name once AdoptComponents has run, and the form owns what they
    // point to. CancelBtn stays null unless the dialog is built with a cancel button.
    TBitBtn* BitBtn1 = nullptr;
    TBitBtn* Other = nullptr;
    TBitBtn* CancelBtn = nullptr;
    TRxSpinEdit* CellWidth = nullptr;
    TRadioButton* GridSize = nullptr;
    TLabel* Label1 = nullptr;
    TMenuItem* miTest = nullptr;
    // Creates and Shows count the OnCreate and OnShow calls, so a test can tell a form that was
    // shown again from one that was built again.
    int Creates = 0, Shows = 0;
    bool LoadingDuringBuild = false;

    // Follows the order a layout needs: start loading, create the named widgets, adopt them, look
    // them up, set the form's properties, then announce creation. OK is the default button only
    // when withDefault is set, so the Enter key can be tried both ways.
    explicit TTestDialog(TComponent* owner, bool withDefault = false, bool withCancel = false) : TForm(owner)
    {
        // Has to come before the first control is created, since the spin edit is expected to
        // report csLoading while the layout is still being built.
        BeginLoading();
        auto* ok = new TBitBtn(this);
        ok->setObjectName("BitBtn1");
        ok->setText("OK");
        ok->setGeometry(76, 206, 75, 25);
        ok->SetModalResult(mrOk);
        ok->SetDefault(withDefault);
        auto* other = new TBitBtn(this);
        other->setObjectName("Other");
        other->setText("Other");
        other->setGeometry(160, 206, 60, 25);
        if (withCancel) {
            auto* cancel = new TBitBtn(this);
            cancel->setObjectName("CancelBtn");
            cancel->setGeometry(10, 206, 60, 25);
            cancel->SetCancel(true);
            cancel->SetModalResult(mrCancel);
        }
        auto* spin = new TRxSpinEdit(this);
        spin->setObjectName("CellWidth");
        spin->setGeometry(68, 36, 85, 21);
        spin->SetEditorEnabled(false);
        auto* radio = new TRadioButton(this);
        radio->setObjectName("GridSize");
        radio->move(12, 88);
        auto* label = new TLabel(this);
        label->setObjectName("Label1");
        label->setText("&Width:");  // as uic sets it: the label fits at the end of loading
        // Far too small on purpose. If the label were not refitted at the end of loading it would
        // stay 5 by 5, which layoutAdoption would notice.
        label->setGeometry(28, 38, 5, 5);
        auto* action = new QAction(this);
        action->setObjectName("miTest");
        // Sampled before AdoptComponents, because afterwards csLoading is expected to be clear on
        // every component.
        LoadingDuringBuild = spin->ComponentState() & csLoading;
        // The lookups below depend on this step. Until it runs miTest is just a QAction, and the
        // TMenuItem that Find asks for comes from the adoption.
        AdoptComponents();

        BitBtn1 = Find<TBitBtn>("BitBtn1");
        Other = Find<TBitBtn>("Other");
        // Find ends the program when a name is missing, so the optional button is looked up only
        // if it was created.
        CancelBtn = withCancel ? Find<TBitBtn>("CancelBtn") : nullptr;
        CellWidth = Find<TRxSpinEdit>("CellWidth");
        GridSize = Find<TRadioButton>("GridSize");
        Label1 = Find<TLabel>("Label1");
        miTest = Find<TMenuItem>("miTest");
        SetCaption("Bitmap Options");
        SetBorderStyle(bsDialog);
        SetBorderIcons(0);
        // With true as the last argument, 227 by 238 is the client area and the frame comes on
        // top. mainWindowBounds passes false, where the size is the outer one.
        SetDesignBounds(243, 134, 227, 238, true);
        // Both handlers are set before FormCreated so that the creation event finds them. Creates
        // must be exactly 1 once the constructor is done.
        OnCreate = [this](TObject*) { ++Creates; };
        OnShow = [this](TObject*) { ++Shows; };
        FormCreated();
    }

    template <class T>
    T* Find(const char* name)
    {
        // The cast gives null both for an unknown name and for a component of another type. Either
        // one ends in qFatal, so callers can use the result without a check.
        auto* c = dynamic_cast<T*>(FindComponent(name));
        if (!c)
            qFatal("component %s missing", name);
        return c;
    }
};

// A form whose layout the test builds step by step.
class TOpenForm : public TForm {
public:
    using TForm::AdoptComponents;
    using TForm::TForm;
};

// Shows the form modally and runs the actions one per turn of its loop;
// if the form is still open after the last, ends it with StillOpen.
struct TModalScript {
    // A QPointer turns null when the form is destroyed, so a step can tell that an action has
    // deleted it.
    QPointer<TForm> Form;
    std::vector<std::function<void()>> Actions;

    // Each queued timer holds its own copy of the shared pointer, which keeps the action list
    // alive between turns although no one else stores it.
    static void Step(const std::shared_ptr<TModalScript>& self, size_t i)
    {
        // Ends the chain when an action has closed or deleted the form, so later actions never run
        // against a hidden one.
        if (!self->Form || !self->Form->isVisible())
            return;
        if (i < self->Actions.size()) {
            self->Actions[i]();
            // Queuing the next step, rather than looping here, gives the modal loop a turn to act
            // on whatever the action did. The form is the timer's context, so the step is dropped
            // if the form dies first.
            if (self->Form)
                QTimer::singleShot(0, self->Form, [self, i] { Step(self, i + 1); });
        } else {
            // Reached one turn after the last action. With a single action that leaves the form
            // open, turn 0 runs it and turn 1 sets 99, so ShowModal returns instead of hanging the
            // test.
            self->Form->SetModalResult(StillOpen);
        }
    }
};

// The first step is queued before ShowModal because that call blocks until the form closes, and
// the timer then fires inside its loop. Actions may capture the caller's locals by reference, as
// they run while the caller is still waiting here.
int RunModal(TForm& form, std::vector<std::function<void()>> actions)
{
    auto script = std::make_shared<TModalScript>(TModalScript{&form, std::move(actions)});
    QTimer::singleShot(0, &form, [script] { TModalScript::Step(script, 0); });
    return form.ShowModal();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. waysOut_data is not a test of its
// own: it supplies the rows that waysOut is run with, once per row.
class TestForms : public QObject {
    Q_OBJECT

private slots:
    void layoutAdoption();
    void waysOut_data();
    void waysOut();
    void modalKeepsFormAndState();
    void clickHandlerRunsWhileShown();
    void showModalTwiceRefused();
    void dialogFrameAndSize();
    void screenCentreFirstTimeOnly();
    void mainWindowBounds();
    void paintHookBeforeControls();
    void destroyOrder();
    void applicationRunAndDestroy();
    void defaultErrorHandler();
    void hints();
};

void TestForms::layoutAdoption()
{
    TTestDialog form(nullptr);
    QVERIFY(form.LoadingDuringBuild);
    // Every component of the layout is owned by the form, in layout order,
    // named by its object name; the action got a menu item.
    std::vector<std::string> names;
    // Collects the names in component order and checks on the way that loading has ended for each
    // one, which is the other half of the LoadingDuringBuild check.
    for (int i = 0; i < form.ComponentCount(); ++i) {
        names.push_back(form.Components(i)->Name());
        QCOMPARE(form.Components(i)->Owner(), static_cast<TComponent*>(&form));
        QVERIFY(!(form.Components(i)->ComponentState() & csLoading));
    }
    // CancelBtn is absent because the dialog was built without it. The order is that of creation
    // in the constructor, with the action last.
    const std::vector<std::string> expected{"BitBtn1", "Other", "CellWidth", "GridSize", "Label1", "miTest"};
    QCOMPARE(names, expected);
    QCOMPARE(form.Creates, 1);
    // Loaded fitted the label to its caption, whatever geometry came last.
    QCOMPARE(form.Label1->size(), form.Label1->sizeHint());
    // Matching the size hint would prove nothing if the hint were itself 5 wide, so the width must
    // also have grown.
    QVERIFY(form.Label1->width() > 5);

    // The menu item wraps the layout's action.
    int clicks = 0;
    form.miTest->OnClick = [&](TObject* s) {
        QCOMPARE(s, static_cast<TObject*>(form.miTest));
        ++clicks;
    };
    // Triggers the QAction rather than the menu item, which shows that OnClick is connected to the
    // layout's own action.
    form.findChild<QAction*>("miTest")->trigger();
    QCOMPARE(clicks, 1);

    // A main menu in the layout becomes the form's menu bar.
    TOpenForm main(nullptr);
    auto* layout = new QVBoxLayout(&main);
    // Without margins the client widget starts exactly at the bottom edge of the menu bar, so its
    // y can be compared with the bar's height.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* client = new QWidget(&main);
    layout->addWidget(client);
    auto* menu = new TMainMenu(&main);
    menu->setObjectName("MainMenu");
    auto* fileMenu = menu->addMenu("&File");
    fileMenu->setObjectName("FileMenu");
    auto* exitAction = new QAction("E&xit", &main);
    exitAction->setObjectName("Exit1");
    auto* sep = new QAction("-", &main);
    sep->setObjectName("N2");
    // The separator goes in before Exit, so Exit1 is expected at index 1. A caption of "-" is what
    // makes N2 a line.
    fileMenu->addAction(sep);
    fileMenu->addAction(exitAction);
    main.AdoptComponents();
    QCOMPARE(main.Menu(), menu);
    QCOMPARE(main.layout()->menuBar(), static_cast<QWidget*>(menu));
    // The client area lies below the menu bar.
    main.resize(300, 200);
    // The form is shown before anything is measured, since the layout gives the menu bar its
    // height only when it is applied.
    main.Show();
    QVERIFY(menu->height() > 0);
    QCOMPARE(main.ClientHeight(), 200 - menu->height());
    QCOMPARE(client->y(), menu->height());
    // Setting the client height has to add the bar back to the form's height. With a bar of 22,
    // the 200 high form has a client height of 178, and asking for 150 makes the form 172 high.
    main.SetClientHeight(150);
    QCOMPARE(main.height(), 150 + menu->height());
    main.Hide();
    auto* file = dynamic_cast<TMenuItem*>(main.FindComponent("FileMenu"));
    QVERIFY(file);
    QCOMPARE(file->Caption(), std::string("&File"));
    QCOMPARE(file->Count(), 2);
    QVERIFY(dynamic_cast<TMenuItem*>(main.FindComponent("N2"))->IsLine());
    QCOMPARE(file->Items(1), dynamic_cast<TMenuItem*>(main.FindComponent("Exit1")));
}

// Each row names a way to try to leave the dialog and the modal result it should give. Rows that
// expect StillOpen state that the action must not close the form.
void TestForms::waysOut_data()
{
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("result");

    QTest::newRow("OK button") << false << false << "click ok" << int(mrOk);
    QTest::newRow("Close") << false << false << "Close" << int(mrCancel);
    QTest::newRow("close box") << false << false << "close box" << int(mrCancel);
    QTest::newRow("SetModalResult") << false << false << "result 6" << int(mrYes);
    QTest::newRow("button without result") << false << false << "click other" << StillOpen;
    // Escape closes the form only through a button marked as cancel. This row and the next differ
    // in nothing but that button.
    QTest::newRow("Escape, no cancel button") << false << false << "Escape" << StillOpen;
    QTest::newRow("Escape with a cancel button") << false << true << "Escape" << int(mrCancel);
    QTest::newRow("Enter in an editor, no default") << false << false << "Enter in editor" << StillOpen;
    QTest::newRow("Enter on the focused other button") << false << false << "Enter on other" << StillOpen;
    // The same key in the same editor as the row two above, but with OK as the default button, so
    // Enter now reaches it.
    QTest::newRow("Enter in an editor, OK is default") << true << false << "Enter in editor" << int(mrOk);
    // A focused button answers Enter itself, with no need to be the default.
    QTest::newRow("Enter on the focused OK") << false << false << "Enter on ok" << int(mrOk);
}

void TestForms::waysOut()
{
    QFETCH(bool, withDefault);
    QFETCH(bool, withCancel);
    QFETCH(QString, way);
    QFETCH(int, result);

    TTestDialog form(nullptr, withDefault, withCancel);
    // Moves the focus first, because what Enter does depends on which control has it.
    auto keyTo = [](QWidget* w, Qt::Key key) {
        w->setFocus();
        QTest::keyClick(w, key);
    };
    // Filled by the one branch that matches the row. The lambdas refer to this function's locals,
    // which outlive the modal loop they run in.
    std::function<void()> action;
    if (way == "click ok")
        action = [&] { QTest::mouseClick(form.BitBtn1, Qt::LeftButton); };
    else if (way == "click other")
        action = [&] { QTest::mouseClick(form.Other, Qt::LeftButton); };
    else if (way == "Close")
        action = [&] { form.Close(); };
    else if (way == "close box")
        action = [&] { form.close(); };
    else if (way == "result 6")
        action = [&] { form.SetModalResult(mrYes); };
    else if (way == "Escape")
        action = [&] { keyTo(form.CellWidth->Editor(), Qt::Key_Escape); };
    else if (way == "Enter in editor")
        action = [&] { keyTo(form.CellWidth->Editor(), Qt::Key_Return); };
    else if (way == "Enter on other")
        action = [&] { keyTo(form.Other, Qt::Key_Return); };
    else if (way == "Enter on ok")
        action = [&] { keyTo(form.BitBtn1, Qt::Key_Enter); };
    // A row whose way matches no branch would leave the function empty, and calling it would throw
    // inside the event loop.
    QVERIFY(action);
    QCOMPARE(RunModal(form, {action}), result);
    // The result must still be readable from the form after the loop has ended, not just from the
    // return value.
    QCOMPARE(form.ModalResult(), result);
    QVERIFY(!form.isVisible());
}

// Shows one form object twice, to prove that closing only hides it and that what the user entered
// is there the next time.
void TestForms::modalKeepsFormAndState()
{
    TTestDialog form(nullptr);
    QPointer<TTestDialog> alive(&form);
    // The maximum is raised first, so that both 30 and the step up to 31 lie within the range.
    form.CellWidth->SetMaxValue(100);
    form.CellWidth->SetValue(30);
    const int first = RunModal(form, {[&] {
                                          // On failure QVERIFY returns from the lambda only. The
                                          // failure is recorded, but the script and the rest of
                                          // the test go on.
                                          QVERIFY(form.isVisible());
                                          QTest::keyClick(form.CellWidth->Editor(), Qt::Key_Up);
                                          QTest::mouseClick(form.GridSize, Qt::LeftButton);
                                      },
                                      [&] { QTest::mouseClick(form.BitBtn1, Qt::LeftButton); }});
    QCOMPARE(first, int(mrOk));
    QVERIFY(alive && !form.isVisible());
    QCOMPARE(form.CellWidth->Text(), std::string("31"));

    std::string seen;
    bool checked = false;
    // The second run only reads the state while the form is up and closes it. The values are
    // compared after the loop, where a failed check leaves the test itself.
    const int second = RunModal(form, {[&] {
        seen = form.CellWidth->Text();
        checked = form.GridSize->Checked();
        form.Close();
    }});
    QCOMPARE(second, int(mrCancel));
    QCOMPARE(seen, std::string("31"));
    QVERIFY(checked);
    QCOMPARE(form.Shows, 2);  // OnShow each time it comes up
    QCOMPARE(form.Creates, 1);
}

void TestForms::clickHandlerRunsWhileShown()
{
    TTestDialog form(nullptr);
    // As on the platform, the result is set before the handler runs and
    // the loop ends after it; a handler may call the closing off.
    bool shownInHandler = false;
    // Starts at a value no button here gives, so a handler that never ran cannot pass for one that
    // saw mrOk.
    int resultInHandler = -1;
    int clicks = 0;
    form.BitBtn1->OnClick = [&](TObject*) {
        shownInHandler = form.isVisible();
        resultInHandler = form.ModalResult();
        // The first click takes back the result the button had set, so the loop must go on. The
        // second click leaves mrOk alone and ends it.
        if (++clicks == 1)
            form.SetModalResult(mrNone);
    };
    const int r = RunModal(form, {[&] { QTest::mouseClick(form.BitBtn1, Qt::LeftButton); },
                                  [&] {
                                      QVERIFY(form.isVisible());  // the first click was called off
                                      QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
                                  }});
    QCOMPARE(r, int(mrOk));
    QCOMPARE(clicks, 2);
    QVERIFY(shownInHandler);
    QCOMPARE(resultInHandler, int(mrOk));
}

// Checks the refusal both from inside the form's own modal loop and for a form shown without one.
void TestForms::showModalTwiceRefused()
{
    TTestDialog form(nullptr);
    bool refused = false;
    RunModal(form, {[&] {
        // The exception is caught within the action, so it never travels through the event loop
        // that called it.
        try {
            form.ShowModal();
        } catch (const Exception& e) {
            refused = std::string(e.what()) == "Cannot make a visible window modal";
        }
        form.Close();
    }});
    QVERIFY(refused);
    form.Show();
    QVERIFY_THROWS_EXCEPTION(Exception, form.ShowModal());
    form.Hide();
}

void TestForms::dialogFrameAndSize()
{
    TTestDialog form(nullptr);
    QCOMPARE(form.ClientWidth(), 227);
    QCOMPARE(form.ClientHeight(), 238);
    QCOMPARE(form.minimumSize(), form.maximumSize());  // fixed size
    // The outer width is the client width plus both side margins of the frame, so the check holds
    // whatever frame the window system draws.
    QCOMPARE(form.Width(), 227 + form.FrameMargins().left() + form.FrameMargins().right());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));  // no border icons at all
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(flags & Qt::WindowTitleHint);
    // With the system menu, a dialog has a close box but still no others.
    form.SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    // Changing the border icons replaces the window flags, and the client area must keep its size
    // through that.
    QCOMPARE(form.ClientWidth(), 227);
    // Placed at its design position when shown.
    QCOMPARE(RunModal(form, {[&] { QCOMPARE(form.pos(), QPoint(243, 134)); }}), StillOpen);
}

// Centring applies to the first showing only. After that the form comes up where the user left it.
void TestForms::screenCentreFirstTimeOnly()
{
    TTestDialog form(nullptr);
    form.SetPosition(poScreenCenter);
    // The available geometry leaves out areas such as task bars and may not start at 0, which is
    // why its origin is added below.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QPoint firstPos, secondPos;
    RunModal(form, {[&] {
        firstPos = form.pos();
        form.move(firstPos + QPoint(-20, -10));  // the user moves it
    }});
    RunModal(form, {[&] { secondPos = form.pos(); }});
    // On an 800 by 600 area at the origin with no frame, x is (800 - 227) / 2 = 286 and y is (600
    // - 238) / 2 = 181. The second showing is then expected at 266, 171.
    const QPoint expected(screen.x() + (screen.width() - form.Width()) / 2, screen.y() + (screen.height() - form.Height()) / 2);
    QCOMPARE(firstPos, expected);
    QCOMPARE(secondPos, expected + QPoint(-20, -10));
}

void TestForms::mainWindowBounds()
{
    TForm form(nullptr);
    QCOMPARE(form.BorderStyle(), bsSizeable);
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    // With false as the last argument 480 by 345 includes the frame, so Width and Height must give
    // those numbers both before and after showing.
    form.SetDesignBounds(255, 112, 480, 345, false);
    QCOMPARE(form.Width(), 480);
    QCOMPARE(form.Height(), 345);
    form.Show();
    QCOMPARE(form.pos(), QPoint(255, 112));
    // Still the outer size once the window system has told its frame.
    QCOMPARE(form.Width(), 480);
    QCOMPARE(form.Height(), 345);
    QVERIFY(form.minimumSize() != form.maximumSize());  // sizeable
    // Escape does not close an ordinary window either.
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    form.Close();
    QVERIFY(!form.isVisible());
}

void TestForms::paintHookBeforeControls()
{
    TForm form(nullptr);
    form.resize(100, 60);
    auto* child = new QWidget(&form);
    // The child covers the right half only, which leaves the left half to show what the paint hook
    // drew.
    child->setGeometry(50, 0, 50, 60);
    // Without this a child widget does not fill its own background, and the hook's red would show
    // through it.
    child->setAutoFillBackground(true);
    QPalette pal = child->palette();
    pal.setColor(QPalette::Window, Qt::blue);
    child->setPalette(pal);
    int paints = 0;
    bool hadHandle = false;
    form.OnPaint = [&](TObject* sender) {
        QCOMPARE(sender, static_cast<TObject*>(&form));
        ++paints;
        hadHandle = form.Canvas()->Handle() != nullptr;
        form.Canvas()->Brush.Color = clRed;
        // Fills the whole form, including the part under the child. Blue at (70, 10) therefore
        // proves that the child was drawn afterwards.
        form.Canvas()->FillRect(Rect(0, 0, 100, 60));
    };
    // Grabbing renders the form and its children without showing a window. The conversion gives
    // opaque pixels that compare directly with qRgb.
    const QImage image = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(paints >= 1);
    QVERIFY(hadHandle);
    QVERIFY(form.Canvas() && form.Canvas()->Handle() == nullptr);  // only during the paint
    QCOMPARE(image.pixel(10, 10), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(70, 10), qRgb(0, 0, 255));  // the control is drawn over it
}

void TestForms::destroyOrder()
{
    // Created on the heap so that the test decides when it is destroyed and can look at the
    // outcome afterwards.
    auto* form = new TTestDialog(nullptr);
    bool controlsThere = false;
    // Looks the button up both as a Qt child and as a component, since OnDestroy must find the two
    // kinds of ownership still intact.
    form->OnDestroy = [&](TObject*) { controlsThere = form->findChild<TBitBtn*>("BitBtn1") && form->FindComponent("BitBtn1"); };
    delete form;
    QVERIFY(controlsThere);
}

// A derived form whose OnDestroy uses its own members.
class TMemberForm : public TForm {
public:
    // Static, because the totals are read after the form that added to them is gone.
    static inline int Sum = 0;
    static inline int Destroys = 0;
    std::vector<int> Data{1, 2, 3};
    explicit TMemberForm(TComponent* owner) : TForm(owner)
    {
        // Reading Data is valid only while the derived part of the object exists. Called in time,
        // the handler adds 1 + 2 + 3 = 6; run from the base destructor, it would use a vector
        // already destroyed.
        OnDestroy = [this](TObject*) {
            ++Destroys;
            for (int v : Data)
                Sum += v;
        };
        FormCreated();
    }
};

void TestForms::applicationRunAndDestroy()
{
    std::vector<std::string> destroyed;
    TTestDialog* first = nullptr;
    TTestDialog* second = nullptr;
    // CreateForm stores the new form in the pointer passed to it. The first form created becomes
    // the main form, and the second must not replace it.
    Application->CreateForm(first);
    Application->CreateForm(second);
    QCOMPARE(Application->MainForm(), static_cast<TForm*>(first));
    QCOMPARE(Application->ComponentCount(), 2);
    first->OnDestroy = [&](TObject*) { destroyed.push_back("first"); };
    second->OnDestroy = [&](TObject*) { destroyed.push_back("second"); };
    first->SetBorderStyle(bsSizeable);

    bool shownWhileRunning = false, secondHidden = false;
    HWND handle = nullptr;
    // Starts at 1 so that it differs from the null handle. If the timer never ran, the comparison
    // below would fail instead of matching zero with zero.
    WId mainId = 1;
    // Queued ahead of Run, which blocks until the main form closes. The values are stored here and
    // checked after Run has returned.
    QTimer::singleShot(0, first, [&] {
        shownWhileRunning = first->isVisible();
        secondHidden = !second->isVisible();
        handle = Application->Handle();
        // Unlike winId, this does not create a native window, so it reports the identifier the
        // form already has.
        mainId = first->internalWinId();
        first->Close();  // as "Exit" does
    });
    // Both forms are destroyed by the time this returns, so first and second must not be used
    // after it.
    Application->Run();
    QVERIFY(shownWhileRunning);
    QVERIFY(secondHidden);
    QCOMPARE(reinterpret_cast<WId>(handle), mainId);
    QVERIFY(Application->Terminated());
    QCOMPARE(destroyed, (std::vector<std::string>{"second", "first"}));  // last created first
    QCOMPARE(Application->ComponentCount(), 0);
    QVERIFY(Application->MainForm() == nullptr);
    QVERIFY(Application->Handle() == nullptr);

    // The application runs OnDestroy before the derived form goes, once.
    TMemberForm* member = nullptr;
    Application->CreateForm(member);
    QVERIFY(member);
    Application->DestroyForms();
    // A count of exactly 1 also shows that the form's own destructor does not fire OnDestroy a
    // second time.
    QCOMPARE(TMemberForm::Destroys, 1);
    QCOMPARE(TMemberForm::Sum, 6);
}

void TestForms::defaultErrorHandler()
{
    Application->SetTitle("Morsela");
    Application->Initialize();
    // The scripted dialogs record message boxes instead of showing them, so the handler's output
    // can be compared without anyone to press OK.
    TScriptedDialogs& dialogs = InstallScriptedDialogs();

    TTestDialog form(nullptr);
    // Declared after the form and so destroyed before it. In the other order the form would try to
    // delete a child that lives on the stack.
    TPopupMenu popup(&form);
    auto* failing = new TMenuItem(&form);
    failing->SetCaption("Selected Save...");
    auto* working = new TMenuItem(&form);
    working->SetCaption("Batch Save...");
    popup.Add(failing);
    popup.Add(working);
    int worked = 0;
    failing->OnClick = [](TObject*) { throw EFileError("Cannot create file /nowhere/x.bmp"); };
    working->OnClick = [&](TObject*) { ++worked; };
    form.show();

    // A real click on the menu: the error's text is shown and the program goes on.
    popup.Popup(50, 50);
    // Clicks the middle of the item's rectangle in the popup's own coordinates. The click closes
    // the menu, so it is popped up again for the second item.
    QTest::mouseClick(&popup, Qt::LeftButton, {}, popup.actionGeometry(failing->Action()).center());
    QCOMPARE(dialogs.Messages(), std::vector<std::string>{"Cannot create file /nowhere/x.bmp"});
    popup.Popup(50, 50);
    QTest::mouseClick(&popup, Qt::LeftButton, {}, popup.actionGeometry(working->Action()).center());
    // The working item still answers after the other one threw, so the error did not leave the
    // menu or the loop unusable.
    QCOMPARE(worked, 1);
    QVERIFY(form.isVisible());

    // Errors of any kind, from any handler.
    failing->OnClick = [](TObject*) { throw 42; };
    // Click returns normally although the handler throws. An int carries no text, so the message
    // is "Unknown error", while a standard exception gives its what() text.
    failing->Click();
    form.Other->OnClick = [](TObject*) { throw std::runtime_error("bad"); };
    QTest::mouseClick(form.Other, Qt::LeftButton);
    QCOMPARE(dialogs.Messages(), (std::vector<std::string>{"Cannot create file /nowhere/x.bmp", "Unknown error", "bad"}));
    QVERIFY(dialogs.Failures().empty());

    // An OnException hook replaces the box; one that throws is survived.
    std::string hooked;
    // The hook gets the application as sender, not the menu item that failed, along with the text
    // of the error.
    Application->OnException = [&](TObject* sender, const std::string& m) {
        QCOMPARE(sender, static_cast<TObject*>(Application));
        hooked = m;
        throw std::runtime_error("hook failed");
    };
    failing->OnClick = [](TObject*) { throw Exception("again"); };
    failing->Click();
    QCOMPARE(hooked, std::string("again"));
    // Still three messages: neither "again" nor the hook's own "hook failed" brought up a box.
    QCOMPARE(dialogs.Messages().size(), size_t(3));

    // The application object outlives this test, and the hook refers to the local string, so it
    // has to be removed before returning. The exception handler and the dialogs are global too and
    // are reset with it.
    Application->OnException = nullptr;
    SetExceptionHandler(nullptr);
    SetDialogs(nullptr);
    form.hide();
}

void TestForms::hints()
{
    // The text is split at the first bar only, so "a|b|c" gives "a" and "b|c". Without a bar the
    // whole text serves as both hints, while a bar at the end leaves the long one empty.
    const struct {
        const char* hint;
        const char* shortHint;
        const char* longHint;
    } rows[] = {
        {"Bitmap options|", "Bitmap options", ""},
        {"Load bitmap", "Load bitmap", "Load bitmap"},
        {"a|b|c", "a", "b|c"},
        {"", "", ""},
        {"|only long", "", "only long"},
    };
    for (const auto& r : rows) {
        QCOMPARE(GetShortHint(r.hint), std::string(r.shortHint));
        QCOMPARE(GetLongHint(r.hint), std::string(r.longHint));
    }
}

// Supplies a main function that creates the QApplication the widgets need. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestForms)
#include "tst_forms.moc"
