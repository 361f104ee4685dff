// The program's whole run as its start builds it: the three forms in their
// order, the message loop, a load with the options dialog, and the end by
// the tool bar's exit button. The open dialog is answered by a script.
//
// Run on a real display with MORSELA_SCREENSHOTS=<dir> set, the test also
// takes pictures of the screen (ImageMagick's import) with the options
// dialog up and with the loaded picture: main-window.png, options-dialog.png.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "AppTest.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/SpeedBar.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/Pictures.h"
#include "tests/support/qt/QtTempDir.h"
#include "tests/support/qt/Screenshot.h"

using testkit::Screenshot;

class TstProgram : public QObject {
    Q_OBJECT
private slots:
    void wholeRun()
    {
        testkit::QtTempDir tmp;
        QVERIFY(tmp.isValid());
        // The shared sample when present, else a picture of our own of the
        // same size and depth.
        std::string file = MORSELA_TESTDATA "/bmpsuite/g/pal8.bmp";
        if (!QFile::exists(QString::fromStdString(file))) {
            qInfo("shared test data absent (%s): using a generated 127 x 64 picture", file.c_str());
            file = tmp.filePath("pal8.bmp").toStdString();
            testkit::PatternBitmap(pf8bit, 127, 64).SaveToFile(file);
        }
        auto& dlg = InstallScriptedDialogs();
        dlg.AcceptOpenPicture(file);

        Application->Initialize();
        Application->SetTitle("Morsela");
        Application->CreateForm(MorselaForm);
        Application->CreateForm(AboutBox);
        QVERIFY(AboutBox && !AboutBox->isVisible());
        Application->CreateForm(BitmapOptions);
        QCOMPARE(Application->MainForm(), static_cast<TForm*>(MorselaForm));
        QVERIFY(!BitmapOptions->isVisible());

        std::string dialogSize, panels[3];
        bool shown = false, closed = false;
        QTimer::singleShot(0, [&] {
            TOptionsDriver driver([&](TBitmapOptions& d) {
                dialogSize = d.Label5->Caption();
                Screenshot("options-dialog.png");
            });
            QTest::mouseClick(MorselaForm->bLoadButton, Qt::LeftButton);
            shown = driver.Shown();
            for (int i = 0; i < 3; ++i)
                panels[i] = MorselaForm->StatusBar->Panels()[i].Text();
            // Select a few cells so that the picture shows a selection.
            MorselaForm->DrawGrid->SetSelection(TGridRect{2, 0, 4, 1});
            Screenshot("main-window.png");
            QTest::mouseClick(MorselaForm->bCloseButton, Qt::LeftButton);
            closed = true;
        });
        Application->Run();

        QVERIFY(closed);
        QVERIFY(shown);
        QCOMPARE(dialogSize, std::string("Bitmap size: 127x64"));
        QCOMPARE(panels[0], std::string("pal8.bmp"));
        QCOMPARE(panels[1], std::string("Grid size: 127x2"));
        QCOMPARE(panels[2], std::string("Cell size: 1x32"));
        // Run destroyed the forms.
        QVERIFY(!MorselaForm);
        QVERIFY(!BitmapOptions);
        QVERIFY2(dlg.Verify().empty(), dlg.Verify().c_str());
        QVERIFY(dlg.Messages().empty());
        SetDialogs(nullptr);
    }
};

QTEST_MAIN(TstProgram)
#include "tst_program.moc"
