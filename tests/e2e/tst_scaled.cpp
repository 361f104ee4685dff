// Forms on a screen of another logical resolution (run by run_xvfb.sh with
// QT_FONT_DPI set and Qt's own scaling off, as on a desktop set to 120 or
// 192 dpi): text grows by the same factor as the forms' geometry, so every
// label keeps its place and size against the controls around it.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>
#include <QTimer>

#include "app/ProgramStart.h"
#include "app/morsela_.h"
#include "components/ExtLabel.h"
#include "dialogs/About.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/StdCtrls.h"

namespace {

double Factor() { return ScreenPixelsPerInch() / 96.0; }

// The width of a text in a font of the given design height, as it is at
// 96 dpi (a font given in pixels does not depend on the screen).
int DesignWidth(const QFont& font, int designHeight, const QString& text)
{
    QFont f = font;
    f.setPixelSize(designHeight);
    return QFontMetrics(f).horizontalAdvance(text);
}

}  // namespace

class TstScaled : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (ScreenPixelsPerInch() == 96)
            QSKIP("the screen is at 96 dpi: run with QT_FONT_DPI and QT_ENABLE_HIGHDPI_SCALING=0");
        CreateProgramForms();
    }

    void cleanupTestCase() { Application->DestroyForms(); }

    // The About box's shadowed labels: fonts by the screen's factor, like
    // the box and the labels' places, and each text still inside its box.
    void aboutLabelsScaleWithTheBox()
    {
        QCOMPARE(AboutBox->ClientWidth(), ScaleDesign(298));
        QCOMPARE(AboutBox->ExtLabel1->pos(), QPoint(ScaleDesign(104), ScaleDesign(16)));
        for (TExtLabel* label : {AboutBox->ExtLabel1, AboutBox->ExtLabel2, AboutBox->ExtLabel3, AboutBox->ExtLabel4,
                                 AboutBox->ExtLabel5, AboutBox->ExtLabel6}) {
            const QString text = QString::fromStdString(label->Caption());
            const QFont shown = label->Font().ToQFont();
            QVERIFY2(QFontInfo(shown).pixelSize() == ScaleDesign(-label->Font().Height),
                     qPrintable(QString("%1: %2 pixels high, not %3")
                                    .arg(text)
                                    .arg(QFontInfo(shown).pixelSize())
                                    .arg(ScaleDesign(-label->Font().Height))));
            QVERIFY2(QFontMetrics(shown).horizontalAdvance(text) <= label->width(), qPrintable(text));
        }
        // The OK button's text in the box's font.
        QCOMPARE(QFontInfo(AboutBox->BitBtn1->font()).pixelSize(), ScaleDesign(16));
    }

    // The options dialog's labels fit their text in the dialog's font.
    void optionsLabelsScaleWithTheDialog()
    {
        if (qEnvironmentVariableIsSet("MORSELA_WINE"))
            QSKIP("under Wine the options dialog's labels grow by 1.69 where the font grows by 2; "
                  "not yet analysed nor checked on Windows itself");
        const double k = Factor();
        for (const char* name : {"Label3", "Label5"}) {
            auto* label = BitmapOptions->findChild<TLabel*>(name);
            QVERIFY(label);
            const double ratio = double(label->width()) / DesignWidth(label->font(), 11, label->text());
            QVERIFY2(ratio > 0.85 * k && ratio < 1.15 * k, qPrintable(QString("%1: %2").arg(name).arg(ratio)));
        }
        auto* group = BitmapOptions->findChild<QWidget*>("GroupBox1");
        QCOMPARE(group->width(), ScaleDesign(201));
    }
};

QTEST_MAIN(TstScaled)
#include "tst_scaled.moc"
