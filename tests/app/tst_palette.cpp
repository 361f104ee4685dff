// System colours follow the application's palette, as the desktop's do on
// the platform: under a dark palette the grid's ground goes dark with it,
// and the options dialog's fixed maroon "none" stays readable.
#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "dialogs/bmpopt.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Grids.h"
#include "platform/ui/StdCtrls.h"

namespace {

QPalette Dark()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(225, 225, 225));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(225, 225, 225));
    p.setColor(QPalette::Button, QColor(55, 55, 58));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    return p;
}

double Luminance(QRgb c)
{
    auto ch = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TColor Rgb(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

}  // namespace

class TstPalette : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Application->Initialize();
        FLight = QApplication::palette();
        QApplication::setPalette(Dark());
    }

    void cleanupTestCase()
    {
        QApplication::setPalette(FLight);
        Application->DestroyForms();
        BitmapOptions = nullptr;
    }

    void systemColoursAreThePalettes()
    {
        const QPalette p = QApplication::palette();
        QCOMPARE(ColorToRGB(clWindow), Rgb(p.color(QPalette::Base)));
        QCOMPARE(ColorToRGB(clBtnFace), Rgb(p.color(QPalette::Window)));
        QCOMPARE(ColorToRGB(clWindowText), Rgb(p.color(QPalette::WindowText)));
        QCOMPARE(ColorToRGB(clHighlight), Rgb(p.color(QPalette::Highlight)));
        QCOMPARE(ColorToRGB(clGrayText), Rgb(p.color(QPalette::Disabled, QPalette::WindowText)));
        // Fixed colours stay what they are.
        QCOMPARE(ColorToRGB(clMaroon), clMaroon);
    }

    // The ground beyond the last cell is clWindow: dark now.
    void gridGroundFollowsThePalette()
    {
        TDrawGrid grid;
        grid.SetColCount(2);
        grid.SetRowCount(2);
        grid.SetDefaultColWidth(20);
        grid.SetDefaultRowHeight(20);
        grid.resize(200, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const QImage shot = grid.viewport()->grab().toImage();
        QCOMPARE(shot.pixel(150, 150) & RGB_MASK, QApplication::palette().color(QPalette::Base).rgb() & RGB_MASK);
    }

    // The leftover labels' maroon on the dialog's dark ground.
    void leftoverLabelIsReadable()
    {
        Application->CreateForm(BitmapOptions);
        std::int32_t w = 32, h = 32;
        double contrast = 0;
        QTimer::singleShot(0, BitmapOptions, [&] {
            auto* label = BitmapOptions->findChild<TLabel*>("CellWidthMod");
            const QImage shot = BitmapOptions->grab().toImage();
            const QRect r = label->geometry().translated(label->parentWidget()->mapTo(BitmapOptions, QPoint()));
            const QRgb ground = BitmapOptions->palette().color(QPalette::Window).rgb();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    contrast = std::max(contrast, Contrast(shot.pixel(x, y), ground));
            BitmapOptions->SetModalResult(mrOk);
        });
        ExecuteBitmapOptions(w, h, 100, 100, true);  // 100 / 25: "none"
        // Small text is smoothed, so its strongest pixel falls a little short
        // of the colour chosen (4.5 to 1); maroon itself gives 1.3 here.
        QVERIFY2(contrast >= 3.5, qPrintable(QString("contrast %1 to 1").arg(contrast)));
    }

private:
    QPalette FLight;
};

QTEST_MAIN(TstPalette)
#include "tst_palette.moc"
