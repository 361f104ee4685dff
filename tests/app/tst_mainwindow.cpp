// How the main window's chrome is drawn: the File menu's separator is a
// plain line (no "-" text), and the window icon lets its see-through colour
// through.
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "app/morsela_.h"
#include "platform/ui/Menus.h"

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { Application->CreateForm(MorselaForm); }

    void cleanup()
    {
        Application->DestroyForms();
        MorselaForm = nullptr;
    }

    // The File menu as drawn, against a menu of the same style whose
    // separator Qt made itself: the separator rows match pixel for pixel.
    void separatorIsAPlainLine()
    {
        QCOMPARE(MorselaForm->N2->Caption(), std::string("-"));
        QMenu* file = MorselaForm->N2->Action()->associatedObjects().isEmpty()
                          ? nullptr
                          : qobject_cast<QMenu*>(MorselaForm->N2->Action()->associatedObjects().first());
        QVERIFY(file);
        QMenu plain;
        plain.setFont(file->font());
        plain.addAction("Batch save...");
        QAction* line = plain.addSeparator();
        plain.addAction("E&xit");
        plain.setFixedWidth(file->sizeHint().width());
        file->setFixedWidth(file->sizeHint().width());
        file->popup(QPoint(10, 10));
        plain.popup(QPoint(300, 10));
        QVERIFY(QTest::qWaitForWindowExposed(file) && QTest::qWaitForWindowExposed(&plain));
        const QRect ours = file->actionGeometry(MorselaForm->N2->Action());
        const QRect theirs = plain.actionGeometry(line);
        QVERIFY(!ours.isEmpty());
        QCOMPARE(ours.size(), theirs.size());
        const QImage a = file->grab(ours).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = plain.grab(theirs).toImage().convertToFormat(QImage::Format_RGB32);
        file->hide();
        QCOMPARE(a, b);
    }

    void iconIsSeeThroughAroundItsPicture()
    {
        const QIcon icon = MorselaForm->windowIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(32, 32));
        int clear = 0, magenta = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb p = image.pixel(x, y);
                clear += qAlpha(p) == 0;
                magenta += qAlpha(p) != 0 && (p & RGB_MASK) == 0xFF00FF;
            }
        QCOMPARE(qAlpha(image.pixel(0, 31)), 0);  // the bottom-left colour names the see-through one
        QCOMPARE(magenta, 0);
        QVERIFY2(clear > 0 && clear < 32 * 32 / 2, qPrintable(QString::number(clear)));
    }
};

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
