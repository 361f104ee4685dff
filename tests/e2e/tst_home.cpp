// The program keeps nothing between runs: with a home of its own (run by
// run_xvfb.sh in a real X window), every dialog is opened, used and
// cancelled; afterwards the home and the XDG folders hold exactly what they
// held before, and what an earlier Qt program left there (a file dialog's
// history and last folder) was not read.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "RealProgram.h"
#include "app/morsela_.h"
#include "dialogs/About.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/qt/Modal.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

// Set up in main, before Qt reads any path.
QString gWork, gHome, gRuntime, gSentinel, gConf;
QByteArray gConfBytes;

using testkit::Named;
using testkit::OnModal;

void Type(QWidget* dialog, const char* edit, const QString& text)
{
    // Set whole: typed letter by letter, a completer's pop-up would take
    // the Return.
    auto* e = dialog->findChild<QLineEdit*>(edit);
    e->setText(text);
    QTest::keyClick(e, Qt::Key_Return);
}

void Press(QWidget* box, QMessageBox::StandardButton button) { testkit::PressButton(box, button); }

// Everything below a folder, with sizes and times, one line per entry.
QStringList Listing(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo& f = it.fileInfo();
        out << QDir(dir).relativeFilePath(f.filePath()) + (f.isDir() ? QString("/") : QString(" %1").arg(f.size())) +
                   " " + f.lastModified().toString(Qt::ISODateWithMs);
    }
    out.sort();
    return out;
}

}  // namespace

class TstHome : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(StartRealProgram());
    }

    void cleanupTestCase()
    {
        delete BitmapOptions;
        BitmapOptions = nullptr;
        delete AboutBox;
        AboutBox = nullptr;
        delete MorselaForm;
        MorselaForm = nullptr;
    }

    void everyDialogLeavesTheHomeAsItWas()
    {
        const QStringList before = Listing(gHome);
        QVERIFY2(before.size() == 2, qPrintable(before.join('\n')));  // .config/ and its QtProject.conf
        TBitmap sheet;
        sheet.SetPixelFormat(pf8bit);
        sheet.SetPalette(TPalette(256));
        sheet.SetSize(64, 32);
        const QString picture = gWork + "/sheet.bmp";
        sheet.SaveToFile(picture.toStdString());

        // The open dialog: where it starts, what it offers; then a load.
        QString startDir;
        QStringList history, sidebar;
        OnModal(Named("OpenPictureDialog"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            startDir = d->directory().absolutePath();
            history = d->history();
            for (const QUrl& u : d->sidebarUrls())
                sidebar << u.toLocalFile();
            OnModal(Named("BitmapOptions"),
                    [](QWidget* o) { QTest::mouseClick(o->findChild<QWidget*>("BitBtn1"), Qt::LeftButton); });
            Type(w, "fileNameEdit", picture);
        });
        MorselaForm->miLoadBitmap->Action()->trigger();
        QVERIFY(MorselaForm->BitmapLoaded);
        QVERIFY2(startDir != gSentinel, "the open dialog started in the folder an earlier run left in the settings");
        QVERIFY2(!history.contains(gSentinel), qPrintable(history.join(", ")));
        QVERIFY2(!sidebar.contains(gSentinel), qPrintable(sidebar.join(", ")));

        // The options command, the About box.
        OnModal(Named("BitmapOptions"),
                [](QWidget* o) { QTest::mouseClick(o->findChild<QWidget*>("BitBtn1"), Qt::LeftButton); });
        MorselaForm->Save1->Action()->trigger();
        OnModal(Named("AboutBox"), [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
        MorselaForm->miAbout->Action()->trigger();

        // Selected save: the message box, the save dialog.
        OnModal(Named("ShowMessage"), [&](QWidget* w) {
            OnModal(Named("SavePictureDialog"), [&](QWidget* d) { Type(d, "fileNameEdit", gWork + "/cell.bmp"); });
            Press(w, QMessageBox::Ok);
        });
        MorselaForm->SelectedSave1->Action()->trigger();
        QVERIFY(QFile::exists(gWork + "/cell.bmp"));

        // Batch save: the input box, the directory dialog with its question,
        // the confirmation.
        const QString cells = gWork + "/cells";
        OnModal(Named("InputQuery"), [&](QWidget* w) {
            OnModal(Named("SelectDirectoryDialog"), [&](QWidget* d) {
                OnModal(Named("CreateDirectoryQuestion"), [&](QWidget* q) {
                    OnModal(Named("MessageDlg"), [&](QWidget* c) { Press(c, QMessageBox::Yes); });
                    Press(q, QMessageBox::Yes);
                });
                Type(d, "DirectoryEdit", cells);
            });
            QTest::mouseClick(w->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        MorselaForm->BatchSave1->Action()->trigger();
        QCOMPARE(QDir(cells).entryList(QDir::Files).size(), 2);

        // Every dialog once more, cancelled.
        OnModal(Named("OpenPictureDialog"), [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        MorselaForm->miLoadBitmap->Action()->trigger();
        OnModal(Named("ShowMessage"), [&](QWidget* w) {
            OnModal(Named("SavePictureDialog"), [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
            Press(w, QMessageBox::Ok);
        });
        MorselaForm->SelectedSave1->Action()->trigger();
        OnModal(Named("InputQuery"), [&](QWidget* w) {
            OnModal(Named("SelectDirectoryDialog"), [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
            QTest::mouseClick(w->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        MorselaForm->BatchSave1->Action()->trigger();
        OnModal(Named("InputQuery"), [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        MorselaForm->BatchSave1->Action()->trigger();
        // Whatever the commands posted (a settings write, say) runs now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QCOMPARE(Listing(gHome), before);
        QFile conf(gConf);
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QCOMPARE(conf.readAll(), gConfBytes);
        QCOMPARE(Listing(gRuntime), QStringList());
    }
};

int main(int argc, char** argv)
{
    const testkit::QtTempDir work;
    gWork = work.path();
    gHome = gWork + "/home";
    gRuntime = gWork + "/runtime";
    gSentinel = gWork + "/left-by-an-earlier-run";
    gConf = gHome + "/.config/QtProject.conf";
    QDir().mkpath(gHome + "/.config");
    QDir().mkpath(gRuntime);
    QFile(gRuntime).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(gSentinel);
    // What Qt's file dialog leaves behind when nothing stops it (its own
    // words, the column layout of its file list included, without which
    // it reads nothing back).
    const QString url = QUrl::fromLocalFile(gSentinel).toString();
    gConfBytes = QString(R"ini([FileDialog]
history=%1
lastVisited=%1
qtVersion=6.4.2
shortcuts=file:, %1
sidebarWidth=90
treeViewHeader=@ByteArray(\0\0\0\xff\0\0\0\0\0\0\0\x1\0\0\0\0\0\0\0\0\x1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x1\xec\0\0\0\x4\x1\x1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x64\xff\xff\xff\xff\0\0\0\x81\0\0\0\0\0\0\0\x4\0\0\0\xff\0\0\0\x1\0\0\0\0\0\0\0?\0\0\0\x1\0\0\0\0\0\0\0@\0\0\0\x1\0\0\0\0\0\0\0n\0\0\0\x1\0\0\0\0\0\0\x3\xe8\0\xff\xff\xff\xff\0\0\0\0)
viewMode=Detail
)ini").arg(url).toUtf8();
    QFile conf(gConf);
    if (!conf.open(QIODevice::WriteOnly) || conf.write(gConfBytes) != gConfBytes.size())
        return 1;
    conf.close();
    qputenv("HOME", gHome.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", gRuntime.toLocal8Bit());
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(var);
    QApplication app(argc, argv);
    TstHome test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_home.moc"
