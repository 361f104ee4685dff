// The dialog service: the scripted dialogs that the program's tests drive,
// and the real Qt dialogs, opened and answered through real key and mouse
// events while they run modally.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QtTest>

#include <functional>

#include "platform/ui/Dialogs.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/Forms.h"
#include "tests/support/Pictures.h"
#include "tests/support/qt/Modal.h"
#include "tests/support/qt/ScriptedDialogs.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

using testkit::Named;
using testkit::OnModal;
using testkit::PressButton;

// A tiny bottom-up 24-bit bitmap, built by the kit so this test does not
// depend on our own writer.
QByteArray Bmp24(int w, int h)
{
    // Rows of a 24-bit bitmap are padded to a multiple of four bytes, so a 3 x 2 picture has two
    // rows of 12 bytes, 24 in all. Each of them is 0x80, which makes the whole picture mid grey.
    testkit::BmpFile f;
    f.Width = w;
    f.Height = h;
    f.Pixels.assign(std::size_t(testkit::RowBytes(w, 24)) * std::size_t(h), 0x80);
    testkit::Bytes b = f.Build();
    testkit::Put32(b, 34, 0);  // image size left to the reader, as writers may
    // This QByteArray constructor copies the bytes, so the result stays valid after b goes out of
    // scope.
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed check returns from this helper and not from the test that called it; the test is
    // marked as failed but runs on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The destructor of f flushes and closes the file on return, so the contents are complete
    // before a caller opens a dialog on them.
    f.write(bytes);
}

TFileDialogSettings OpenSettings()
{
    // ofFileMustExist is what openRefusesAMissingFile relies on, and the default extension is what
    // turns a typed "tiles" into "tiles.BMP".
    return TFileDialogSettings{"Opening bitmap", "Bitmaps (*.bmp)|*.bmp", "BMP",
                               ofReadOnly | ofHideReadOnly | ofFileMustExist};
}

TFileDialogSettings SaveSettings()
{
    // The extension is in lower case here and shows up in the result as written: a typed "cell"
    // comes back as "cell.bmp". ofPathMustExist and ofOverwritePrompt bring the warning and the
    // question that the save tests answer.
    return TFileDialogSettings{"Saving bitmap", "Bitmaps (*.bmp)|*.bmp", "bmp",
                               ofOverwritePrompt | ofHideReadOnly | ofPathMustExist};
}

std::string Std(const QString& s) { return FileNameToUtf8(s); }

}  // namespace

// A modal call blocks until its dialog closes, so the tests of the real dialogs first register a
// handler with OnModal and then make the call. The handler works the dialog from inside that call
// and notes what it saw in the test's local variables. The checks on those follow after the call,
// because a failed QVERIFY inside a lambda leaves the lambda and not the test.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    // Qt's file dialog keeps its state in Software\\QtProject of the user's
    // registry on Windows; after the program's dialog that key is as it was.
    void fileDialogLeavesTheRegistryAsItWas_data()
    {
        QTest::addColumn<bool>("before");
        QTest::newRow("no key before") << false;
        QTest::newRow("another Qt program's state before") << true;
    }

    void fileDialogLeavesTheRegistryAsItWas()
    {
#ifndef _WIN32
        QSKIP("the registry is Windows'");
#else
        // The test deletes QtProject and then expects it to be absent. In a shared prefix another
        // Qt program could write the key in between, or lose its own state to the deletion.
        if (qEnvironmentVariableIsSet("MORSELA_WINE") && !qEnvironmentVariableIsSet("MORSELA_WINE_OWN_PREFIX"))
            QSKIP("shares its Wine prefix with tests running meanwhile; the run on the windows platform has its own");
        QFETCH(bool, before);
        const QString software = QStringLiteral("HKEY_CURRENT_USER\\Software");
        const QString group = software + QStringLiteral("\\QtProject\\OrganizationDefaults\\FileDialog");
        // Removing the group takes everything below it along, so both rows start from the same
        // state, whatever an earlier run left behind.
        QSettings(software, QSettings::NativeFormat).remove("QtProject");
        if (before) {
            // The block ends the life of this object before the dialog opens, so the test holds no
            // settings object on the key while the dialog runs.
            QSettings other(group, QSettings::NativeFormat);
            other.setValue("history", QStringList{"file:///C:/elsewhere"});
            other.setValue("viewMode", "Detail");
        }
        // The handler must be registered before ExecuteOpenPicture, which does not return until
        // Escape has closed the dialog.
        OnModal(Named("OpenPictureDialog"), [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        std::string name;
        QVERIFY(!Dialogs().ExecuteOpenPicture(nullptr, OpenSettings(), name));
        // With no key beforehand, restoring means that QtProject itself is gone, not merely
        // emptied; childGroups would still list an empty key.
        if (!before) {
            QVERIFY(!QSettings(software, QSettings::NativeFormat).childGroups().contains("QtProject"));
            return;
        }
        QSettings after(group, QSettings::NativeFormat);
        // The comparison is with the exact list, so a key added by the dialog fails it just as a
        // lost one does.
        QCOMPARE(after.allKeys(), (QStringList{"history", "viewMode"}));
        QCOMPARE(after.value("history").toStringList(), QStringList{"file:///C:/elsewhere"});
        QCOMPARE(after.value("viewMode").toString(), QString("Detail"));
        // Reached when the checks above pass; after a failed one, the removal at the start of the
        // next run does the same work.
        QSettings(software, QSettings::NativeFormat).remove("QtProject");
#endif
    }

    // QtTest calls init before each test function and each data row, so a script installed by one
    // test cannot answer the calls of the next.
    void init() { SetDialogs(nullptr); }
    void cleanupTestCase() { SetDialogs(nullptr); }

    // ---- the scripted dialogs

    void scriptAnswersInOrderAndRecordsEveryCall()
    {
        // The returned reference and Dialogs() are the same object: the test scripts and inspects
        // through d, while the calls go through the interface that the program uses.
        TScriptedDialogs& d = InstallScriptedDialogs();
        QCOMPARE(&Dialogs(), static_cast<TDialogs*>(&d));
        // Four answers are queued for the five calls below. They are used up in this order, and
        // each must match the kind of the call that takes it.
        d.AcceptSavePicture("/tmp/out.bmp").AcceptInput("sprit").CancelDirectory().AnswerMessageDlg(mrNo);

        std::string name = "old.bmp";
        QVERIFY(Dialogs().ExecuteSavePicture(nullptr, SaveSettings(), name));
        QCOMPARE(name, std::string("/tmp/out.bmp"));
        Dialogs().ShowMessage("3");  // needs no answer
        std::string value = "batch";
        QVERIFY(Dialogs().InputQuery("Caption", "Enter:", value));
        QCOMPARE(value, std::string("sprit"));
        std::string dir = "start";
        QVERIFY(!Dialogs().SelectDirectory(dir));
        QCOMPARE(dir, std::string("start"));  // unchanged on cancel
        QCOMPARE(Dialogs().MessageDlg("Sure?", mtConfirmation, mbYes | mbNo), int(mrNo));

        // ShowMessage took no answer but is recorded all the same, which puts the input box at
        // index 2 and the directory dialog at index 3. Value holds what the caller passed in,
        // Answer what the script gave back.
        const auto& calls = d.Calls();
        QCOMPARE(calls.size(), size_t(5));
        QCOMPARE(int(calls[0].Kind), int(TDialogKind::SavePicture));
        QCOMPARE(calls[0].Value, std::string("old.bmp"));
        QCOMPARE(calls[0].Settings.Title, std::string("Saving bitmap"));
        QCOMPARE(calls[0].Settings.Options, ofOverwritePrompt | ofHideReadOnly | ofPathMustExist);
        QCOMPARE(calls[0].Answer, std::string("/tmp/out.bmp"));
        QCOMPARE(int(calls[1].Kind), int(TDialogKind::Message));
        QCOMPARE(calls[1].Text, std::string("3"));
        QCOMPARE(calls[2].Caption, std::string("Caption"));
        QCOMPARE(calls[2].Text, std::string("Enter:"));
        QCOMPARE(calls[2].Value, std::string("batch"));
        QCOMPARE(calls[3].Value, std::string("start"));
        QVERIFY(!calls[3].Accepted);
        QCOMPARE(int(calls[4].Type), int(mtConfirmation));
        QCOMPARE(calls[4].Buttons, mbYes | mbNo);
        QCOMPARE(calls[4].Result, int(mrNo));
        QCOMPARE(d.Messages(), std::vector<std::string>{"3"});
        QCOMPARE(d.CallsOf(TDialogKind::Input).size(), size_t(1));
        // Verify returns the complaints as text, and an empty text means that every answer was
        // used and no call was refused. The text doubles as the failure message.
        QVERIFY2(d.Verify().empty(), d.Verify().c_str());
    }

    void scriptRefusesUnexpectedCalls_data()
    {
        QTest::addColumn<int>("scripted");  // -1: nothing scripted
        QTest::newRow("empty script") << -1;
        QTest::newRow("other kind scripted") << int(TDialogKind::Directory);
    }

    void scriptRefusesUnexpectedCalls()
    {
        QFETCH(int, scripted);
        TScriptedDialogs& d = InstallScriptedDialogs();
        // A directory answer must not be handed to an input box, so this row has to fail just as
        // the empty script does.
        if (scripted == int(TDialogKind::Directory))
            d.AcceptDirectory("/tmp");
        std::string value = "batch";
        QVERIFY_THROWS_EXCEPTION(EScriptedDialogs, Dialogs().InputQuery("c", "Enter:", value));
        // A refused call throws before it touches the caller's variable.
        QCOMPARE(value, std::string("batch"));
        QCOMPARE(d.Failures().size(), size_t(1));
        QVERIFY(d.Failures()[0].find("InputQuery") != std::string::npos);
        // The refusal is also kept in the object, so a test whose code under test swallows the
        // exception still finds out through Verify.
        QVERIFY(!d.Verify().empty());
        QCOMPARE(d.Calls().size(), size_t(1));  // the failed call is recorded too
    }

    void scriptReportsUnusedAnswersAndStrictMessages()
    {
        TScriptedDialogs& d = InstallScriptedDialogs();
        d.CancelSavePicture();
        // An answer left over is reported too: it means that the program opened fewer dialogs than
        // the script expected.
        QVERIFY(d.Verify().find("never used") != std::string::npos);
        QCOMPARE(d.Pending(), size_t(1));

        // With messages in the script, each one must come in its place.
        d.Clear();
        // The script now begins with a message, so an input box that comes first is out of order
        // and refused, although its own answer stands next in the queue. Without ExpectMessage a
        // message may come at any time, as in scriptAnswersInOrderAndRecordsEveryCall.
        d.ExpectMessage().CancelInput();
        std::string v;
        QVERIFY_THROWS_EXCEPTION(EScriptedDialogs, Dialogs().InputQuery("c", "p", v));
        // The refused call left a failure behind. It has to go before the script is played again
        // in the right order, or the last Verify would not be empty.
        d.Clear();
        d.ExpectMessage().CancelInput();
        Dialogs().ShowMessage("6");
        QVERIFY(!Dialogs().InputQuery("c", "p", v));
        QVERIFY2(d.Verify().empty(), d.Verify().c_str());
    }

    void restoringTheRealDialogs()
    {
        InstallScriptedDialogs();
        // The cast tells which implementation is installed without opening a dialog.
        QVERIFY(dynamic_cast<TScriptedDialogs*>(&Dialogs()) != nullptr);
        SetDialogs(nullptr);
        QVERIFY(dynamic_cast<TScriptedDialogs*>(&Dialogs()) == nullptr);
    }

    // ---- filters

    void qtFilters_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("qt");
        // The platform's filter is a list of description and pattern pairs separated by "|". A
        // description that already shows its patterns is taken over as it stands.
        QTest::newRow("bitmaps") << "Bitmaps (*.bmp)|*.bmp" << "Bitmaps (*.bmp)";
        // Qt separates its entries with ";;", so the four parts here become two entries.
        QTest::newRow("two entries") << "Bitmaps (*.bmp)|*.bmp|All files (*.*)|*.*" << "Bitmaps (*.bmp);;All files (*.*)";
        // Qt reads the patterns from the parentheses, so they have to be added where the
        // description lacks them, with ";" turned into a space.
        QTest::newRow("description without patterns") << "Bitmaps|*.bmp;*.dib" << "Bitmaps (*.bmp *.dib)";
        QTest::newRow("empty") << "" << "";
    }

    void qtFilters()
    {
        QFETCH(QString, platform);
        QFETCH(QString, qt);
        QCOMPARE(ToQtFilter(platform.toStdString()), qt);
    }

    // ---- the input box

    void inputQuery_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("typed");  // characters typed over the selected text
        QTest::addColumn<int>("expectedLength");
        QTest::newRow("OK, short text") << true << 7 << 7;
        // The limit cuts off what is typed beyond it: of 300 characters 255 arrive, and the box
        // can still be accepted.
        QTest::newRow("OK, stops at 255") << true << 300 << 255;
        // The expected 5 is the length of the initial "batch", not of the 7 characters typed
        // before Cancel.
        QTest::newRow("Cancel keeps the value") << false << 7 << 5;
    }

    void inputQuery()
    {
        QFETCH(bool, ok);
        QFETCH(int, typed);
        QFETCH(int, expectedLength);
        QString caption, prompt, selected;
        int maxLength = 0;
        const QString text(typed, QLatin1Char('x'));
        OnModal(Named("InputQuery"), [&](QWidget* w) {
            caption = w->windowTitle();
            if (auto* label = w->findChild<QLabel*>("Prompt"))
                prompt = label->text();
            auto* edit = w->findChild<QLineEdit*>("Edit");
            auto* buttons = w->findChild<QDialogButtonBox*>("Buttons");
            // Closing matters here: if the handler just returned, the dialog would stay open and
            // the modal call would never come back. Closed this way, the test goes on to its
            // checks and fails there. The handlers below do the same.
            if (!edit || !buttons) {
                w->close();
                return;
            }
            selected = edit->selectedText();
            maxLength = edit->maxLength();
            // The length shows that the text was really replaced: with nothing selected, 7
            // characters typed after "batch" would give 12.
            QTest::keyClicks(edit, text);  // replaces the selected initial text
            QTest::mouseClick(buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        std::string value = "batch";
        const bool result = Dialogs().InputQuery("Enter the first 5 characters of a filename", "Enter:", value);
        QCOMPARE(result, ok);
        QCOMPARE(caption, QString("Enter the first 5 characters of a filename"));
        QCOMPARE(prompt, QString("Enter:"));
        QCOMPARE(selected, QString("batch"));
        QCOMPARE(maxLength, 255);
        QCOMPARE(int(value.size()), expectedLength);
        QCOMPARE(value, ok ? std::string(size_t(expectedLength), 'x') : std::string("batch"));
    }

    // ---- the directory dialog

    void directoryTypedNewIsCreatedOnlyAfterConfirming_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("Yes creates it") << true;
        QTest::newRow("No creates nothing") << false;
    }

    void directoryTypedNewIsCreatedOnlyAfterConfirming()
    {
        QFETCH(bool, agree);
        testkit::QtTempDir tmp;
        QVERIFY(tmp.isValid());
        // Both levels are missing, so agreeing has to create the parent "new" as well as "deeper".
        const QString target = tmp.filePath("new/deeper");
        // The starting values are the wrong outcomes. If a handler never runs or leaves early, the
        // checks after the call fail instead of passing on values that nobody set.
        bool askedBeforeCreating = false, existedWhileAsked = true, stillOpenAfterNo = false, helpButton = true;
        QString question;
        OnModal(Named("SelectDirectoryDialog"), [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("DirectoryEdit");
            auto* buttons = w->findChild<QDialogButtonBox*>("Buttons");
            if (!edit || !buttons) {
                w->close();
                return;
            }
            helpButton = buttons->button(QDialogButtonBox::Help) != nullptr;
            // The question opens inside the key click on Return further down and blocks it, so its
            // handler has to be in place before that key is sent.
            OnModal(Named("CreateDirectoryQuestion"), [&](QWidget* box) {
                askedBeforeCreating = true;
                existedWhileAsked = QDir(target).exists();
                question = qobject_cast<QMessageBox*>(box) ? qobject_cast<QMessageBox*>(box)->text() : QString();
                PressButton(box, agree ? QMessageBox::Yes : QMessageBox::No);
            });
            edit->clear();
            QTest::keyClicks(edit, target);
            // This returns after the question has been answered, so the state of the dialog can be
            // looked at right away.
            QTest::keyClick(edit, Qt::Key_Return);
            // Yes closes the directory dialog by itself. After No it stays open for another try,
            // and SelectDirectory returns once Cancel is clicked.
            if (!agree) {
                stillOpenAfterNo = w->isVisible();
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            }
        });
        std::string dir;
        const bool result = Dialogs().SelectDirectory(dir);
        QVERIFY(askedBeforeCreating);
        QVERIFY(!existedWhileAsked);
        QVERIFY(!helpButton);
        QVERIFY2(question.endsWith("does not exist. Create it?"), qPrintable(question));
        // The question shows the path as the platform writes it, with backslashes on Windows,
        // whereas the result in dir keeps Qt's forward slashes.
        QVERIFY(question.contains(QDir::toNativeSeparators(target)));
        QCOMPARE(result, agree);
        // For No this also covers the Cancel that follows: neither of them may leave a folder
        // behind.
        QCOMPARE(QDir(target).exists(), agree);
        if (agree)
            QCOMPARE(QString::fromStdString(dir), target);
        else
            QVERIFY(stillOpenAfterNo);
    }

    void directoryExistingIsChosenWithoutQuestion()
    {
        testkit::QtTempDir tmp;
        OnModal(Named("SelectDirectoryDialog"), [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("DirectoryEdit");
            if (!edit) {
                w->close();
                return;
            }
            // The added slash checks that the result is cleaned: the folder comes back without it.
            edit->setText(tmp.path() + "/");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        std::string dir;
        QVERIFY(Dialogs().SelectDirectory(dir));
        QCOMPARE(QString::fromStdString(dir), QDir::cleanPath(tmp.path()));
    }

    // The preview is a column beside Qt's own: the file list keeps the
    // width it has in a dialog without one, so sizes and types show whole.
    void openDialogGrowsByThePreview()
    {
        // The folder needs a file in it, since the width that the size and type columns need is
        // measured from listed rows.
        testkit::QtTempDir tmp;
        TBitmap b;
        b.SetPixelFormat(pf24bit);
        b.SetSize(90, 60);
        b.SaveToFile(tmp.filePath("picture.bmp").toStdString());
        KeepNoQtSettings();  // Qt's own dialog below would keep its history
        // The yardstick is Qt's dialog without a preview, on the same folder and with the same
        // filter, so that a difference in width comes from the preview.
        QFileDialog plain;
        // A native dialog has no "treeView" child whose width could be read.
        plain.setOption(QFileDialog::DontUseNativeDialog, true);
        plain.setNameFilters({"Bitmaps (*.bmp)"});
        plain.setDirectory(tmp.path());
        plain.show();
        // The widths are settled by the layout when the window is shown; read earlier they would
        // not be the final ones.
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        const int plainList = plain.findChild<QWidget*>("treeView")->width();
        const int plainWidth = plain.width();
        plain.hide();
        int list = 0, width = 0, preview = 0;
        QStringList cut;
        OnModal(Named("OpenPictureDialog"), [&](QWidget* w) {
            QTest::qWaitForWindowExposed(w);
            auto* tree = w->findChild<QTreeView*>("treeView");
            list = tree->width();
            // Size and type, as wide as their texts need (once listed).
            QTRY_VERIFY_WITH_TIMEOUT(tree->model()->rowCount(tree->rootIndex()) > 0, 5000);
            // The columns are sized after the listing; wait for that, not a fixed time.
            auto fits = [&] {
                // In Qt's file system model column 1 is the size and column 2 the type. The cast
                // is needed because QTreeView declares sizeHintForColumn protected, while it is
                // public in QAbstractItemView.
                for (int column : {1, 2})
                    if (static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column) >
                        tree->header()->sectionSize(column))
                        return false;
                return true;
            };
            // The outcome is not checked here. After a timeout the loop below collects the
            // headings of the columns that are still too narrow, so that the failure message can
            // name them.
            QTest::qWaitFor(fits, 2000);
            for (int column : {1, 2})
                if (static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column) > tree->header()->sectionSize(column))
                    cut << tree->model()->headerData(column, Qt::Horizontal).toString();
            width = w->width();
            preview = w->findChild<QWidget*>("PicturePreview")->width();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        TFileDialogSettings s;
        s.Title = "Opening bitmap";
        s.Filter = "Bitmaps (*.bmp)|*.bmp";
        s.Options = ofFileMustExist;
        std::string name = tmp.filePath("picture.bmp").toStdString();
        QVERIFY(!Dialogs().ExecuteOpenPicture(nullptr, s, name));
        QVERIFY2(preview > 0, "no preview");
        QVERIFY2(list >= plainList, qPrintable(QString("file list %1 wide, %2 without the preview").arg(list).arg(plainList)));
        // The dialog has to grow by at least the width of the preview: with a plain dialog of 600
        // and a preview of 200, it must be 800 wide or more.
        QVERIFY(width >= plainWidth + preview);
        QVERIFY2(cut.isEmpty(), qPrintable("cut short: " + cut.join(", ")));
    }

    // Without a start directory the dialog opens on the current folder: its
    // branch open in the tree, nothing chosen. A relative name is shown
    // whole before OK and handed back whole; an empty field names none.
    void directoryShowsWhereARelativeNameLeads_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addRow("empty field") << "";
        QTest::addRow("relative name") << "cells";
        QTest::addRow("relative name, parent") << "../up";
    }

    void directoryShowsWhereARelativeNameLeads()
    {
        QFETCH(QString, typed);
        testkit::QtTempDir tmp;
        // mkpath creates missing parents, so "work" comes into being along with "work/cells".
        QVERIFY(QDir().mkpath(tmp.filePath("work/cells")) && QDir().mkpath(tmp.filePath("up")));
        // The temporary folder may be reached through a symbolic link, while the system can report
        // the current directory with links resolved. The canonical form keeps the later path
        // comparisons from failing on that.
        const QString work = QFileInfo(tmp.filePath("work")).canonicalFilePath();
        const QString before = QDir::currentPath();
        QDir::setCurrent(work);
        // The "?" tells a field that was never read from one that was read and found empty, which
        // is the expected result.
        QString shownEmpty, shownTyped, fieldAtStart = "?";
        bool branchOpen = false, nothingChosen = false;
        OnModal(Named("SelectDirectoryDialog"), [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("DirectoryEdit");
            auto* resolved = w->findChild<QLabel*>("ResolvedDirectory");
            auto* tree = w->findChild<QTreeView*>("DirectoryTree");
            if (!edit || !resolved || !tree) {
                w->close();
                return;
            }
            auto* model = qobject_cast<QFileSystemModel*>(tree->model());
            // QFileSystemModel lists folders in the background, so the branch may open some time
            // after the dialog does.
            QTRY_VERIFY_WITH_TIMEOUT(tree->isExpanded(model->index(work)), 5000);
            branchOpen = tree->isExpanded(model->index(work).parent());
            nothingChosen = !tree->currentIndex().isValid();
            fieldAtStart = edit->text();
            shownEmpty = resolved->text();
            edit->setText(typed);
            // Read straight after setText, with no events processed in between, so the label has
            // to follow the field at once.
            shownTyped = resolved->text();
            QTest::keyClick(edit, Qt::Key_Return);
        });
        std::string dir = "";
        const bool result = Dialogs().SelectDirectory(dir);
        // The current directory belongs to the whole process, so it is put back before the first
        // check that could leave the test.
        QDir::setCurrent(before);
        QVERIFY(result);
        QVERIFY(branchOpen);
        QVERIFY(nothingChosen);
        QCOMPARE(fieldAtStart, QString());
        QCOMPARE(shownEmpty, QString("No directory chosen"));
        // An empty field is a valid answer: the dialog is accepted and names no directory, rather
        // than falling back to the current one.
        if (typed.isEmpty()) {
            QCOMPARE(dir, std::string());
            QCOMPARE(shownTyped, shownEmpty);
            return;
        }
        // cleanPath resolves the dots: "cells" leads to work/cells, and "../up" leads out of work
        // to its sibling up.
        const QString whole = QDir::cleanPath(work + "/" + typed);
        QCOMPARE(shownTyped, "Folder: " + QDir::toNativeSeparators(whole));
        QCOMPARE(QString::fromStdString(dir), whole);
    }

    void directoryCancelled()
    {
        OnModal(Named("SelectDirectoryDialog"), [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        std::string dir = "unchanged";
        QVERIFY(!Dialogs().SelectDirectory(dir));
        QCOMPARE(dir, std::string("unchanged"));
    }

    // ---- the file dialogs

    void fileDialogKeepsOrClearsTheName_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("start");  // relative to the temporary folder; "" = empty name
        QTest::newRow("open starts with the name") << false << "a.bmp";
        QTest::newRow("open starts empty") << false << "";
        QTest::newRow("save starts with the name") << true << "a.bmp";
        QTest::newRow("save starts empty") << true << "";
    }

    void fileDialogKeepsOrClearsTheName()
    {
        QFETCH(bool, save);
        QFETCH(QString, start);
        testkit::QtTempDir tmp;
        WriteFile(tmp.filePath("a.bmp"), Bmp24(3, 2));
        // "not read" keeps a handler that found no field from passing the rows that expect an
        // empty name.
        QString shownName = "not read", title, directory;
        QStringList filters;
        OnModal(Named(save ? "SavePictureDialog" : "OpenPictureDialog"), [&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            // "fileNameEdit" is the object name that Qt's own file dialog gives its name field, so
            // these tests depend on the dialog not being a native one.
            auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
            if (dlg && edit) {
                shownName = edit->text();
                title = dlg->windowTitle();
                filters = dlg->nameFilters();
                directory = dlg->directory().absolutePath();
            }
            QTest::keyClick(w, Qt::Key_Escape);
        });
        // The dialog is given the full path but has to split it: the field shows "a.bmp", and the
        // folder becomes the directory of the dialog.
        const std::string before = start.isEmpty() ? std::string() : Std(tmp.filePath(start));
        std::string name = before;
        const bool result = save ? Dialogs().ExecuteSavePicture(nullptr, SaveSettings(), name)
                                 : Dialogs().ExecuteOpenPicture(nullptr, OpenSettings(), name);
        QVERIFY(!result);
        QCOMPARE(name, before);  // a cancel leaves the name as it was
        QCOMPARE(shownName, start);
        QCOMPARE(title, QString(save ? "Saving bitmap" : "Opening bitmap"));
        QCOMPARE(filters, QStringList{"Bitmaps (*.bmp)"});
        // With an empty name the test gives the dialog no folder, so there is nothing to compare.
        if (!start.isEmpty())
            QCOMPARE(directory, QDir(tmp.path()).absolutePath());
    }

    void openFindsTheDefaultExtensionInAnyCase()
    {
        testkit::QtTempDir tmp;
        WriteFile(tmp.filePath("tiles.BMP"), Bmp24(3, 2));
        OnModal(Named("OpenPictureDialog"), [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
            if (!edit) {
                w->close();
                return;
            }
            // Typed without an extension. The result has to be the existing file with its name as
            // it is on disk, "tiles.BMP".
            edit->setText(tmp.filePath("tiles"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        std::string name;
        QVERIFY(Dialogs().ExecuteOpenPicture(nullptr, OpenSettings(), name));
        QCOMPARE(QString::fromStdString(name), tmp.filePath("tiles.BMP"));
    }

    void openRefusesAMissingFile()
    {
        testkit::QtTempDir tmp;
        bool warned = false, stayedOpen = false;
        OnModal(Named("OpenPictureDialog"), [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
            if (!edit) {
                w->close();
                return;
            }
            // The warning opens during the Return below and blocks it, hence a handler of its own,
            // registered first.
            OnModal(Named("FileDialogWarning"), [&](QWidget* box) {
                warned = true;
                PressButton(box, QMessageBox::Ok);
            });
            edit->setText(tmp.filePath("missing.bmp"));
            QTest::keyClick(edit, Qt::Key_Return);
            // Once the warning is dismissed the dialog must still be there, so that the user can
            // correct the name. The Escape that follows ends it as cancelled, which leaves name
            // empty.
            stayedOpen = w->isVisible();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        std::string name;
        QVERIFY(!Dialogs().ExecuteOpenPicture(nullptr, OpenSettings(), name));
        QVERIFY(warned);
        QVERIFY(stayedOpen);
        QVERIFY(name.empty());
    }

    void saveAppendsTheExtensionAndRefusesAMissingFolder()
    {
        testkit::QtTempDir tmp;
        bool warned = false;
        OnModal(Named("SavePictureDialog"), [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
            if (!edit) {
                w->close();
                return;
            }
            OnModal(Named("FileDialogWarning"), [&](QWidget* box) {
                warned = true;
                PressButton(box, QMessageBox::Ok);
            });
            // The folder "nofolder" does not exist, so this Return brings the warning and the
            // dialog stays. The second name lies in an existing folder and is accepted with ".bmp"
            // added.
            edit->setText(tmp.filePath("nofolder/cell"));
            QTest::keyClick(edit, Qt::Key_Return);
            edit->setText(tmp.filePath("cell"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        std::string name;
        QVERIFY(Dialogs().ExecuteSavePicture(nullptr, SaveSettings(), name));
        QVERIFY(warned);
        QCOMPARE(QString::fromStdString(name), tmp.filePath("cell.bmp"));
    }

    void saveAsksBeforeReplacing()
    {
        testkit::QtTempDir tmp;
        WriteFile(tmp.filePath("old.bmp"), Bmp24(1, 1));
        int asked = 0;
        OnModal(Named("SavePictureDialog"), [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
            if (!edit) {
                w->close();
                return;
            }
            edit->setText(tmp.filePath("old.bmp"));
            // No leads back to the file dialog with nothing chosen, so the next Return has to ask
            // again. That makes two questions in all, and the second one is answered with Yes.
            OnModal(Named("ReplaceQuestion"), [&](QWidget* box) {
                ++asked;
                PressButton(box, QMessageBox::No);  // the dialog stays
            });
            QTest::keyClick(edit, Qt::Key_Return);
            OnModal(Named("ReplaceQuestion"), [&](QWidget* box) {
                ++asked;
                PressButton(box, QMessageBox::Yes);
            });
            QTest::keyClick(edit, Qt::Key_Return);
        });
        std::string name;
        QVERIFY(Dialogs().ExecuteSavePicture(nullptr, SaveSettings(), name));
        QCOMPARE(asked, 2);
        QCOMPARE(QString::fromStdString(name), tmp.filePath("old.bmp"));
    }

    void previewShowsPictureOrNone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("info");   // start of the info text; "" when no picture
        QTest::newRow("3 x 2 picture") << Bmp24(3, 2) << "3 x 2";
        // The text starts with the "BM" signature of a bitmap but has no valid header after it, so
        // checking the first two bytes is not enough to reject it.
        QTest::newRow("not a bitmap") << QByteArray("BMnot really") << "";
        QTest::newRow("empty file") << QByteArray() << "";
    }

    void previewShowsPictureOrNone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, info);
        testkit::QtTempDir tmp;
        WriteFile(tmp.filePath("p.bmp"), bytes);
        QString shownInfo = "not read", shownImage;
        bool hasPixmap = false;
        OnModal(Named("OpenPictureDialog"), [&](QWidget* w) {
            auto* image = w->findChild<QLabel*>("PreviewImage");
            auto* text = w->findChild<QLabel*>("PreviewInfo");
            if (image && text) {
                // Nothing is typed or clicked before this: the name passed to the call is enough
                // to fill the preview.
                shownInfo = text->text();
                shownImage = image->text();
                hasPixmap = !image->pixmap().isNull();
            }
            QTest::keyClick(w, Qt::Key_Escape);
        });
        std::string name = Std(tmp.filePath("p.bmp"));
        QVERIFY(!Dialogs().ExecuteOpenPicture(nullptr, OpenSettings(), name));
        if (info.isEmpty()) {
            QCOMPARE(shownImage, QString("(None)"));
            QVERIFY(!hasPixmap);
        } else {
            QVERIFY2(shownInfo.startsWith(info), qPrintable(shownInfo));
            QVERIFY(hasPixmap);
        }
    }

    // A file too large to decode for a preview still shows its size and
    // format from the header (a sparse file: no pixels are written).
    void previewOfAHugeFileReadsOnlyTheHeader()
    {
        testkit::QtTempDir tmp;
        const int side = 8192;
        // The 54 bytes are the file header of 14 and the info header of 40; the pixels of the 1 x
        // 1 picture are cut off.
        QByteArray head = Bmp24(1, 1).left(54);
        // Writes a number in little-endian order, as bitmap headers hold it: 8192 is 0x2000 and
        // becomes the bytes 00 20 00 00.
        auto put32 = [&](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                head[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        // A row takes 8192 * 3 = 24576 bytes, already a multiple of four, so no padding is added.
        // The whole file comes to 201326646 bytes.
        const quint32 size = 54 + quint32(side) * side * 3;
        // The offsets are those of the bitmap headers: the file size at 2, the width at 18 and the
        // height at 22.
        put32(2, size);
        put32(18, side);
        put32(22, side);
        const QString path = tmp.filePath("huge.bmp");
        WriteFile(path, head);
        // Growing the file to the size its header states makes the two agree, without the test
        // writing 200 MB of pixels.
        QVERIFY(QFile::resize(path, size));
        QString shownInfo, shownImage;
        OnModal(Named("OpenPictureDialog"), [&](QWidget* w) {
            auto* image = w->findChild<QLabel*>("PreviewImage");
            auto* text = w->findChild<QLabel*>("PreviewInfo");
            if (image && text) {
                shownInfo = text->text();
                shownImage = image->text();
            }
            QTest::keyClick(w, Qt::Key_Escape);
        });
        std::string name = Std(path);
        QVERIFY(!Dialogs().ExecuteOpenPicture(nullptr, OpenSettings(), name));
        QVERIFY2(shownInfo.startsWith("8192 x 8192"), qPrintable(shownInfo));
        QVERIFY(shownImage != "(None)");
    }

    // ---- message boxes

    void messageDlg_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("buttons");
        // Zero is free to stand for Escape because it is QMessageBox::NoButton and so no real
        // button.
        QTest::addColumn<int>("press");  // a QMessageBox::StandardButton, or 0 for Escape
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("buttonCount");
        QTest::addColumn<int>("result");
        QTest::newRow("error, Cancel") << int(mtError) << int(mbCancel) << int(QMessageBox::Cancel) << "Error" << 1
                                       << int(mrCancel);
        QTest::newRow("error, Escape") << int(mtError) << int(mbCancel) << 0 << "Error" << 1 << int(mrCancel);
        QTest::newRow("confirm, Yes") << int(mtConfirmation) << int(mbYes | mbNo) << int(QMessageBox::Yes) << "Confirm"
                                      << 2 << int(mrYes);
        QTest::newRow("confirm, No") << int(mtConfirmation) << int(mbYes | mbNo) << int(QMessageBox::No) << "Confirm"
                                     << 2 << int(mrNo);
        // Without a Cancel button, Escape counts as No; the next row shows that Cancel takes
        // precedence when all three are there.
        QTest::newRow("confirm, Escape is No") << int(mtConfirmation) << int(mbYes | mbNo) << 0 << "Confirm" << 2
                                               << int(mrNo);
        QTest::newRow("Escape is Cancel") << int(mtWarning) << int(mbYes | mbNo | mbCancel) << 0 << "Warning" << 3
                                          << int(mrCancel);
        QTest::newRow("information, OK") << int(mtInformation) << int(mbOK) << int(QMessageBox::Ok) << "Information"
                                         << 1 << int(mrOk);
    }

    void messageDlg()
    {
        QFETCH(int, type);
        QFETCH(int, buttons);
        QFETCH(int, press);
        QFETCH(QString, caption);
        QFETCH(int, buttonCount);
        QFETCH(int, result);
        QString shownCaption, shownText;
        int shownButtons = -1;
        OnModal(Named("MessageDlg"), [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) {
                w->close();
                return;
            }
            shownCaption = box->windowTitle();
            shownText = box->text();
            shownButtons = int(box->buttons().size());
            if (press)
                PressButton(box, QMessageBox::StandardButton(press));
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        // The program's "\n\r" has to reach the box as a single line break, or a stray carriage
        // return would be left in the text.
        const int got = Dialogs().MessageDlg("First line\n\rSecond line", TMsgDlgType(type), buttons);
        QCOMPARE(got, result);
        QCOMPARE(shownCaption, caption);
        QCOMPARE(shownButtons, buttonCount);
        QCOMPARE(shownText, QString("First line\nSecond line"));
    }

    void showMessageHasTheTitleAndOneOk()
    {
        // The title of the box is expected to come from the application's display name. The
        // setting holds for the whole process and is not put back here.
        QApplication::setApplicationDisplayName("Dialog Test");
        QString caption, text;
        int buttons = -1;
        OnModal(Named("ShowMessage"), [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) {
                w->close();
                return;
            }
            caption = box->windowTitle();
            text = box->text();
            buttons = int(box->buttons().size());
            PressButton(box, QMessageBox::Ok);
        });
        Dialogs().ShowMessage("6");
        QCOMPARE(caption, QString("Dialog Test"));
        QCOMPARE(text, QString("6"));
        QCOMPARE(buttons, 1);
    }
};

// Creates the QApplication that the dialogs need and runs the private slots in the order they are
// declared. The moc file is included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
