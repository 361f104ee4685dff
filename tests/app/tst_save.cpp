// The two save commands of the main window, run as a user runs them: the
// real main window and options dialog, menu actions triggered, every other
// dialog answered by a script. Source pictures are written by this test and
// the files written are read back by a reader of this test's own (byte for
// byte against the source pixels) and by Pillow (mode, size, palette and
// pixels), so neither check rests on the program's own codec.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdint>
#include <functional>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <vector>

#include "AppTest.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/RxSpin.h"
#include "tests/support/Pictures.h"
#include "tests/support/Pillow.h"
#include "tests/support/qt/QtTempDir.h"

namespace {

// ------------------------------------------------------------ pictures

// A source picture: size, bit depth, colour table (0x00RRGGBB) and the
// value of each pixel (an index, or 0x00RRGGBB at 24 bits).
struct TSource {
    int W = 0, H = 0, Bpp = 8;
    std::vector<std::uint32_t> Palette;
    std::function<std::uint32_t(int x, int y)> Pixel;
    // Bitfield masks for a 16-bit source (written with BI_BITFIELDS).
    std::uint32_t Masks[3] = {0, 0, 0};
};

TSource Source8(int w, int h)
{
    TSource s;
    s.W = w;
    s.H = h;
    s.Bpp = 8;
    for (int i = 0; i < 256; ++i)
        s.Palette.push_back(std::uint32_t((i * 37) & 0xFF) << 16 | std::uint32_t((255 - i) & 0xFF) << 8 |
                            std::uint32_t((i * 11 + 5) & 0xFF));
    // Every pixel of a cell differs from the pixel one cell to the side.
    s.Pixel = [](int x, int y) { return std::uint32_t(x * 3 + y * 7 + (x / 5) * (y / 3)) & 0xFF; };
    return s;
}

TSource Source4(int w, int h)
{
    TSource s;
    s.W = w;
    s.H = h;
    s.Bpp = 4;
    for (int i = 0; i < 16; ++i)
        s.Palette.push_back(std::uint32_t(i * 16) << 16 | std::uint32_t(255 - i * 15) << 8 | std::uint32_t(i * 7));
    s.Pixel = [](int x, int y) { return std::uint32_t(x / 3 + 3 * (y / 5) + x * y) & 0xF; };
    return s;
}

TSource Source24(int w, int h)
{
    TSource s;
    s.W = w;
    s.H = h;
    s.Bpp = 24;
    s.Pixel = [](int x, int y) {
        return std::uint32_t(x * 5 & 0xFF) << 16 | std::uint32_t(y * 3 & 0xFF) << 8 | std::uint32_t((x ^ y) & 0xFF);
    };
    return s;
}

// 16 bits with 4-4-4 masks: a layout a new bitmap cannot take.
TSource SourceOtherMasks(int w, int h)
{
    TSource s;
    s.W = w;
    s.H = h;
    s.Bpp = 16;
    s.Masks[0] = 0x0F00;
    s.Masks[1] = 0x00F0;
    s.Masks[2] = 0x000F;
    s.Pixel = [](int x, int y) { return std::uint32_t(x + y) & 0x0FFF; };
    return s;
}

// A bottom-up Windows bitmap with an info header, built by the kit.
QByteArray WriteBmp(const TSource& s)
{
    const testkit::Bytes b =
        testkit::UncompressedBmp(s.W, s.H, s.Bpp, s.Pixel, s.Palette, s.Bpp == 16 ? s.Masks : nullptr).Build();
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

std::string Std(const QString& s) { return FileNameToUtf8(s); }

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An uncompressed bitmap as read back: what a written file must hold.
struct TRead {
    QString Error;
    int W = 0, H = 0, Bpp = 0;
    std::vector<std::uint32_t> Palette;
    std::vector<std::uint32_t> Pixels;  // row by row from the top
    std::uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(W) + size_t(x)]; }
};

TRead ReadBmp(const QString& path)
{
    TRead r;
    const testkit::RawBmp raw = testkit::ReadRawBmp(Std(path));
    if (!raw.ok) {
        r.Error = path + ": " + QString::fromStdString(raw.error);
        return r;
    }
    if (raw.compression != 0) {
        r.Error = QString("unexpected header (size %1, compression %2)").arg(raw.headerSize).arg(raw.compression);
        return r;
    }
    r.W = raw.width;
    r.H = raw.Rows();
    r.Bpp = raw.bitCount;
    for (const TPaletteEntry& e : raw.palette)
        r.Palette.push_back(std::uint32_t(e.Reserved) << 24 | std::uint32_t(e.Red) << 16 | std::uint32_t(e.Green) << 8 |
                            e.Blue);
    for (int y = 0; y < r.H; ++y)
        for (int x = 0; x < r.W; ++x)
            r.Pixels.push_back(r.Bpp == 32 ? raw.Pixel(x, y) & 0xFFFFFF : raw.Pixel(x, y));
    return r;
}

// The file holds the source's block at (x0, y0) of its size, in the
// source's depth and with the source's colour table. Empty when it does.
QString CompareWithSource(const QString& path, const TSource& s, int x0, int y0, int w, int h)
{
    const TRead r = ReadBmp(path);
    if (!r.Error.isEmpty())
        return r.Error;
    if (r.W != w || r.H != h)
        return QString("%1: size %2x%3, expected %4x%5").arg(path).arg(r.W).arg(r.H).arg(w).arg(h);
    if (r.Bpp != s.Bpp)
        return QString("%1: %2 bits, expected %3").arg(path).arg(r.Bpp).arg(s.Bpp);
    if (r.Palette.size() < s.Palette.size() ||
        !std::equal(s.Palette.begin(), s.Palette.end(), r.Palette.begin(),
                    [](std::uint32_t a, std::uint32_t b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); }))
        return path + ": colour table differs from the source's";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (r.At(x, y) != s.Pixel(x0 + x, y0 + y))
                return QString("%1: pixel (%2, %3) is %4, source pixel (%5, %6) is %7")
                    .arg(path).arg(x).arg(y).arg(r.At(x, y)).arg(x0 + x).arg(y0 + y).arg(s.Pixel(x0 + x, y0 + y));
    return {};
}

// Pillow's reading of the file against the source block: mode, size,
// colour table and every pixel. Empty when they agree; "skip: ..." when
// Pillow is not there.
QString PillowCompare(const QString& path, const TSource& s, int x0, int y0, int w, int h)
{
    if (!testkit::HavePillow())
        return "skip: Pillow is not installed for /usr/bin/python3";
    const testkit::PillowImage im = testkit::PillowRead(Std(path));
    if (!im.Error.empty())
        return "Pillow failed on " + path + ": " + QString::fromStdString(im.Error);
    const QString expectedMode = s.Bpp <= 8 ? "P" : "RGB";
    const QString head = QString("%1 %2 %3").arg(expectedMode).arg(w).arg(h);
    const QString got = QString("%1 %2 %3").arg(QString::fromStdString(im.Mode)).arg(im.W).arg(im.H);
    if (got != head)
        return path + ": Pillow reads \"" + got + "\", expected \"" + head + "\"";
    for (size_t i = 0; i < s.Palette.size(); ++i)
        if (i >= im.Palette.size() || im.Palette[i] != (s.Palette[i] & 0xFFFFFF))
            return QString("%1: Pillow's palette entry %2 differs").arg(path).arg(i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t want = s.Pixel(x0 + x, y0 + y);
            const std::uint32_t seen = im.Indexed() ? im.At(x, y) : im.At(x, y) >> 8;
            if (seen != want)
                return QString("%1: Pillow's pixel (%2, %3) is %4, expected %5").arg(path).arg(x).arg(y).arg(seen).arg(want);
        }
    return {};
}

#define CHECK_PILLOW(expr)                                         \
    do {                                                           \
        const QString pillowResult = (expr);                       \
        if (pillowResult.startsWith("skip: "))                     \
            qWarning("%s", qPrintable(pillowResult));              \
        else                                                       \
            QVERIFY2(pillowResult.isEmpty(), qPrintable(pillowResult)); \
    } while (0)

// ------------------------------------------------------------ driving

// Runs action on the first modal widget that has a child named child.
void OnModalWith(const QString& child, std::function<void(QWidget*)> action)
{
    testkit::OnModal(testkit::Holding(child), std::move(action));
}

QStringList Files(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QStringList Names(const QString& prefix, int count)
{
    QStringList out;
    for (int n = 0; n < count; ++n)
        out << prefix + QString("%1").arg(n, 3, 16, QLatin1Char('0')).toUpper() + ".bmp";
    return out;
}

}  // namespace

class TestSave : public QObject {
    Q_OBJECT

    TScriptedDialogs* d = nullptr;
    std::unique_ptr<testkit::QtTempDir> tmp;
    std::unique_ptr<TFreshProgram> program;

    // Loads a picture through the load command: the open dialog answered
    // by the script, the options dialog by setting the cell size in it and
    // pressing its OK button.
    bool Load(const TSource& s, int cellW, int cellH, const QString& name = "source.bmp")
    {
        const QString path = tmp->filePath(name);
        if (!WriteFile(path, WriteBmp(s)))
            return false;
        d->AcceptOpenPicture(Std(path));
        bool answered = false;
        OnModalWith("CellWidth", [&](QWidget* w) {
            auto* width = w->findChild<TRxSpinEdit*>("CellWidth");
            auto* height = w->findChild<TRxSpinEdit*>("CellHeight");
            auto* ok = w->findChild<QWidget*>("BitBtn1");
            if (width && height && ok) {
                width->SetValue(cellW);
                height->SetValue(cellH);
                answered = true;
                QTest::mouseClick(ok, Qt::LeftButton);
            }
            else
                w->close();  // not the options dialog after all: never hang
        });
        MorselaForm->miLoadBitmap->Action()->trigger();
        d->Clear();
        return answered && MorselaForm->BitmapLoaded && MorselaForm->CellW == cellW && MorselaForm->CellH == cellH;
    }

    void Select(int l, int t, int r, int b) { MorselaForm->DrawGrid->SetSelection(TGridRect{l, t, r, b}); }
    void SelectedSave() { MorselaForm->SelectedSave1->Action()->trigger(); }
    void BatchSave() { MorselaForm->BatchSave1->Action()->trigger(); }

    // The row's tag as part of a file name: blanks and what Windows refuses
    // in a name (a row may be called prefix ".") become '_'.
    static QString TagName()
    {
        QString tag = QString::fromUtf8(QTest::currentDataTag());
        for (QChar& c : tag)
            if (c == ' ' || QStringLiteral("<>:\"/\\|?*").contains(c))
                c = '_';
        return tag;
    }

    QString NewDir(const QString& name)
    {
        const QString dir = tmp->filePath(name);
        QDir().mkpath(dir);
        return dir;
    }

    // What the default error handler reported: the messages that are not
    // the pixel-format number.
    QStringList Errors() const
    {
        QStringList out;
        for (const std::string& m : d->Messages()) {
            bool number = false;
            QString::fromStdString(m).toInt(&number);
            if (!number)
                out << QString::fromStdString(m);
        }
        return out;
    }

    QString Kinds() const
    {
        QStringList out;
        for (const TDialogCall& c : d->Calls())
            out << DialogKindName(c.Kind);
        return out.join(' ');
    }

private slots:
    // Each test has a program and a folder of its own.
    void init()
    {
        tmp = std::make_unique<testkit::QtTempDir>();
        QVERIFY(tmp->isValid());
        program = std::make_unique<TFreshProgram>();
        MorselaForm->show();
        d = &InstallScriptedDialogs();
    }

    void cleanup()
    {
        const std::string unexpected = d ? d->Verify() : std::string();
        const bool busyCursorLeft = QApplication::overrideCursor() != nullptr;
        d = nullptr;
        program.reset();
        tmp.reset();
        QVERIFY2(unexpected.empty(), unexpected.c_str());
        QVERIFY(!busyCursorLeft);  // the busy cursor never stays
    }

    void nothingHappensBeforeALoad()
    {
        SelectedSave();
        BatchSave();
        QCOMPARE(d->Calls().size(), size_t(0));
    }

    // ---- Batch save

    void batchNaming_data()
    {
        QTest::addColumn<int>("picW");
        QTest::addColumn<int>("picH");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("last");
        QTest::newRow("sprites becomes sprit") << 96 << 64 << 32 << "sprites" << "sprit" << 6 << "005";
        QTest::newRow("empty prefix") << 96 << 64 << 32 << "" << "" << 6 << "005";
        QTest::newRow("default prefix, 3 x 2 in row order") << 96 << 64 << 32 << "batch" << "batch" << 6 << "005";
        QTest::newRow("one cell names one file twice") << 32 << 32 << 32 << "batch" << "batch" << 1 << "000";
        // Plain names in the directory: ".000.bmp", "..000.bmp".
        QTest::newRow("prefix \".\"") << 96 << 64 << 32 << "." << "." << 6 << "005";
        QTest::newRow("prefix \"..\"") << 96 << 64 << 32 << ".." << ".." << 6 << "005";
        // 4800 one-pixel cells: three digits up to FFF, four from 1000 on.
        QTest::newRow("80 x 60 cells") << 80 << 60 << 1 << "batch" << "batch" << 4800 << "12BF";
    }

    void batchNaming()
    {
        QFETCH(int, picW);
        QFETCH(int, picH);
        QFETCH(int, cell);
        QFETCH(QString, typed);
        QFETCH(QString, prefix);
        QFETCH(int, count);
        QFETCH(QString, last);
        const TSource s = Source8(picW, picH);
        QVERIFY(Load(s, cell, cell));
        const QString dir = NewDir(QString("naming-%1").arg(TagName()));
        d->AcceptInput(typed.toStdString()).AcceptDirectory(Std(dir)).AnswerMessageDlg(mrYes);
        BatchSave();

        QCOMPARE(Kinds(), QString("InputQuery SelectDirectory MessageDlg"));
        const TDialogCall& input = d->Calls()[0];
        QCOMPARE(input.Caption, std::string("Enter the first 5 characters of a filename"));
        QCOMPARE(input.Text, std::string("Enter:"));
        QCOMPARE(input.Value, std::string("batch"));
        QCOMPARE(d->Calls()[1].Value, std::string());  // no start directory
        const TDialogCall& confirm = d->Calls()[2];
        QCOMPARE(int(confirm.Type), int(mtConfirmation));
        QCOMPARE(confirm.Buttons, mbYes | mbNo);
        QCOMPARE(QString::fromStdString(confirm.Text),
                 "First filename : " + prefix + "000.bmp\n\rLast filename  : " + prefix + last + ".bmp");
        QVERIFY(Errors().isEmpty());

        const QStringList expected = Names(prefix, count);
        QCOMPARE(Files(dir), [&] { QStringList e = expected; e.sort(); return e; }());
        QVERIFY(QFile::exists(dir + "/" + prefix + last + ".bmp"));
        // Cell n is cell (n mod cols, n div cols): row by row.
        const int cols = picW / cell;
        for (int n : {0, 1, cols - 1, cols, count - 1, 4095, 4096}) {
            if (n < 0 || n >= count)
                continue;
            const QString file = dir + "/" + expected[n];
            const QString diff = CompareWithSource(file, s, (n % cols) * cell, (n / cols) * cell, cell, cell);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
        CHECK_PILLOW(PillowCompare(dir + "/" + expected[count - 1], s, ((count - 1) % cols) * cell,
                                   ((count - 1) / cols) * cell, cell, cell));
    }

    void batchCellsOfEveryDepth_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::newRow("4 bits") << 4;
        QTest::newRow("8 bits") << 8;
        QTest::newRow("24 bits") << 24;
    }

    // Cells of 8 x 16 pixels: horizontal steps by the width, vertical by the
    // height; the leftover 4 columns and 8 rows are no cell's.
    void batchCellsOfEveryDepth()
    {
        QFETCH(int, bpp);
        const TSource s = bpp == 4 ? Source4(36, 40) : bpp == 8 ? Source8(36, 40) : Source24(36, 40);
        QVERIFY(Load(s, 8, 16));
        QCOMPARE(MorselaForm->GridCols, 4);
        QCOMPARE(MorselaForm->GridRows, 2);
        const QString dir = NewDir(QString("depth%1").arg(bpp));
        d->AcceptInput("c").AcceptDirectory(Std(dir)).AnswerMessageDlg(mrYes);
        BatchSave();
        QCOMPARE(Files(dir), Names("c", 8));
        for (int n = 0; n < 8; ++n) {
            const QString diff = CompareWithSource(dir + "/" + Names("c", 8)[n], s, (n % 4) * 8, (n / 4) * 16, 8, 16);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
        CHECK_PILLOW(PillowCompare(dir + "/c004.bmp", s, 0, 16, 8, 16));
    }

    void batchReplacesItsFilesWithoutAskingAndLeavesOthers()
    {
        const TSource s = Source8(64, 32);
        QVERIFY(Load(s, 32, 32));
        const QString dir = NewDir("replace");
        QVERIFY(WriteFile(dir + "/batch000.bmp", "old contents"));
        QVERIFY(WriteFile(dir + "/batch002.bmp", "not a cell of this grid"));
        QVERIFY(WriteFile(dir + "/notes.txt", "keep me"));
        d->AcceptInput("batch").AcceptDirectory(Std(dir)).AnswerMessageDlg(mrYes);
        BatchSave();
        QCOMPARE(Kinds(), QString("InputQuery SelectDirectory MessageDlg"));  // no question about replacing
        QCOMPARE(Files(dir), (QStringList{"batch000.bmp", "batch001.bmp", "batch002.bmp", "notes.txt"}));
        QVERIFY(CompareWithSource(dir + "/batch000.bmp", s, 0, 0, 32, 32).isEmpty());
        QCOMPARE(ReadFile(dir + "/batch002.bmp"), QByteArray("not a cell of this grid"));
        QCOMPARE(ReadFile(dir + "/notes.txt"), QByteArray("keep me"));
    }

    void batchDirectoryWithOrWithoutSeparator_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("without") << "";
        QTest::newRow("with /") << "/";
        QTest::newRow("with //") << "//";
    }

    void batchDirectoryWithOrWithoutSeparator()
    {
        QFETCH(QString, suffix);
        const TSource s = Source8(64, 32);
        QVERIFY(Load(s, 32, 32));
        const QString dir = NewDir(QString("sep%1").arg(suffix.size()));
        d->AcceptInput("t").AcceptDirectory(Std(dir + suffix)).AnswerMessageDlg(mrYes);
        BatchSave();
        QCOMPARE(Files(dir), (QStringList{"t000.bmp", "t001.bmp"}));
        // Nothing went beside the directory either (no "sep0t000.bmp", no
        // "sep0\t000.bmp").
        QCOMPARE(Files(tmp->path()).filter(QString("sep%1").arg(suffix.size())),
                 QStringList{QString("sep%1").arg(suffix.size())});
    }

    // A prefix that cannot start the cells' names: a separator would leave
    // the directory; a dot ends the part Windows reads as the name, so
    // "NUL." would write every cell to the null device there and report
    // success. Either is refused with what is wrong, and nothing is written.
    void batchRefusesAPrefixThatCannotNameAFile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        const auto separator = [](const QString& cut, const QString& sep) {
            return "The prefix \"" + cut + "\" cannot start a file name: it contains the separator \"" + sep + "\".";
        };
        const auto device = [](const QString& cut, const QString& name) {
            return "\"" + cut + "000.bmp\" cannot be a file name: Windows keeps " + name + " for a device.";
        };
        QTest::newRow("slash") << "a/b" << separator("a/b", "/");
        QTest::newRow("backslash") << "a\\b" << separator("a\\b", "\\");
        QTest::newRow("parent, cut to five") << "../../x" << separator("../..", "/");
        QTest::newRow("NUL.") << "NUL." << device("NUL.", "NUL");
        QTest::newRow("lower case, cut to five") << "con.tiles" << device("con.t", "con");
        QTest::newRow("spaces before the dot") << "AUX ." << device("AUX .", "AUX");
    }

    void batchRefusesAPrefixThatCannotNameAFile()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        const TSource s = Source8(64, 32);
        QVERIFY(Load(s, 32, 32));
        const QStringList before = Files(tmp->path());
        d->AcceptInput(typed.toStdString()).AnswerMessageDlg(mrCancel);
        BatchSave();
        QCOMPARE(Kinds(), QString("InputQuery MessageDlg"));
        const TDialogCall& error = d->Calls()[1];
        QCOMPARE(int(error.Type), int(mtError));
        QCOMPARE(error.Buttons, int(mbCancel));
        QCOMPARE(QString::fromStdString(error.Text), message);
        QCOMPARE(Files(tmp->path()), before);
        QVERIFY(Errors().isEmpty());
    }

    void batchMissingDirectory()
    {
        const TSource s = Source8(64, 32);
        QVERIFY(Load(s, 32, 32));
        const QString missing = tmp->filePath("no/such/dir");
        d->AcceptInput("batch").AcceptDirectory(Std(missing)).AnswerMessageDlg(mrCancel);
        BatchSave();
        QCOMPARE(Kinds(), QString("InputQuery SelectDirectory MessageDlg"));
        QCOMPARE(d->Calls()[2].Text, std::string("Directory not exists"));
        QCOMPARE(int(d->Calls()[2].Type), int(mtError));
        QCOMPARE(d->Calls()[2].Buttons, int(mbCancel));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // OK with an empty directory name names none: the working directory,
    // which the user never saw, gets nothing.
    void batchEmptyDirectoryNamesNone()
    {
        const TSource s = Source8(64, 32);
        QVERIFY(Load(s, 32, 32));
        const QString work = NewDir("working");
        const QString before = QDir::currentPath();
        QDir::setCurrent(work);
        d->AcceptInput("batch").AcceptDirectory("").AnswerMessageDlg(mrCancel);
        BatchSave();
        QDir::setCurrent(before);
        QCOMPARE(Kinds(), QString("InputQuery SelectDirectory MessageDlg"));
        QCOMPARE(d->Calls()[2].Text, std::string("Directory not exists"));
        QCOMPARE(Files(work), QStringList());
    }

    void batchCancelPathsWriteNothing_data()
    {
        QTest::addColumn<int>("step");  // 0: input cancelled, 1: directory cancelled, 2: No, 3: confirmation closed
        QTest::addColumn<QString>("kinds");
        QTest::newRow("input box cancelled") << 0 << "InputQuery";
        QTest::newRow("directory cancelled") << 1 << "InputQuery SelectDirectory";
        QTest::newRow("answered No") << 2 << "InputQuery SelectDirectory MessageDlg";
        QTest::newRow("confirmation cancelled") << 3 << "InputQuery SelectDirectory MessageDlg";
    }

    void batchCancelPathsWriteNothing()
    {
        QFETCH(int, step);
        QFETCH(QString, kinds);
        const TSource s = Source8(64, 32);
        QVERIFY(Load(s, 32, 32));
        const QString dir = NewDir(QString("cancel%1").arg(step));
        if (step == 0)
            d->CancelInput();
        else
            d->AcceptInput("batch");
        if (step == 1)
            d->CancelDirectory();
        else if (step >= 2)
            d->AcceptDirectory(Std(dir));
        if (step >= 2)
            d->AnswerMessageDlg(step == 2 ? mrNo : mrCancel);
        BatchSave();
        QCOMPARE(Kinds(), kinds);
        QVERIFY(Files(dir).isEmpty());
    }

    // Writing is made to fail by a directory that holds the name of the
    // third cell's file (permissions do not stop root, which runs tests).
    void batchWriteFailureKeepsEarlierCellsAndStops()
    {
        const TSource s = Source8(96, 64);
        QVERIFY(Load(s, 32, 32));
        const QString dir = NewDir("fails");
        QVERIFY(QDir().mkpath(dir + "/batch002.bmp"));
        d->AcceptInput("batch").AcceptDirectory(Std(dir)).AnswerMessageDlg(mrYes);
        BatchSave();
        QCOMPARE(Kinds(), QString("InputQuery SelectDirectory MessageDlg ShowMessage"));
        QCOMPARE(Errors().size(), 1);  // the default error handler's report
        QVERIFY2(Errors()[0].contains("batch002.bmp"), qPrintable(Errors()[0]));
        QCOMPARE(Files(dir), (QStringList{"batch000.bmp", "batch001.bmp", "batch002.bmp"}));
        QVERIFY(QFileInfo(dir + "/batch002.bmp").isDir());
        QVERIFY(CompareWithSource(dir + "/batch001.bmp", s, 32, 0, 32, 32).isEmpty());
    }

    // ---- Selected save

    void selectedSaveWritesTheSelection_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("picW");
        QTest::addColumn<int>("picH");
        QTest::addColumn<int>("cellW");
        QTest::addColumn<int>("cellH");
        QTest::addColumn<QRect>("sel");  // grid rectangle as left, top, right, bottom
        QTest::addColumn<QString>("format");
        // 64 x 64 in 16 x 16 cells: cells 1..2 x 1..3 are pixels 16..47 x 16..63.
        QTest::newRow("8 bits, inner block") << 8 << 64 << 64 << 16 << 16 << QRect(QPoint(1, 1), QPoint(2, 3)) << "3";
        // 100 x 50 in 30 x 16 cells: the whole grid is 90 x 48, the
        // leftover columns 90..99 and rows 48..49 are left out.
        QTest::newRow("8 bits, whole grid without leftovers")
            << 8 << 100 << 50 << 30 << 16 << QRect(QPoint(0, 0), QPoint(2, 2)) << "3";
        QTest::newRow("4 bits, whole grid") << 4 << 100 << 50 << 30 << 16 << QRect(QPoint(0, 0), QPoint(2, 2)) << "2";
        QTest::newRow("4 bits, odd cell width") << 4 << 21 << 9 << 7 << 3 << QRect(QPoint(1, 1), QPoint(2, 2)) << "2";
        QTest::newRow("24 bits, one cell") << 24 << 64 << 64 << 16 << 16 << QRect(QPoint(3, 3), QPoint(3, 3)) << "6";
    }

    void selectedSaveWritesTheSelection()
    {
        QFETCH(int, bpp);
        QFETCH(int, picW);
        QFETCH(int, picH);
        QFETCH(int, cellW);
        QFETCH(int, cellH);
        QFETCH(QRect, sel);
        QFETCH(QString, format);
        const TSource s = bpp == 4 ? Source4(picW, picH) : bpp == 8 ? Source8(picW, picH) : Source24(picW, picH);
        QVERIFY(Load(s, cellW, cellH));
        Select(sel.left(), sel.top(), sel.right(), sel.bottom());
        const QString out = tmp->filePath(QString("selected-%1.bmp").arg(TagName()));
        d->AcceptSavePicture(Std(out));
        SelectedSave();

        QCOMPARE(Kinds(), QString("ShowMessage SavePicture"));
        QCOMPARE(d->Messages(), std::vector<std::string>{format.toStdString()});
        const TDialogCall& save = d->Calls()[1];
        QCOMPARE(save.Value, std::string());  // starts with an empty name
        QCOMPARE(save.Settings.Title, std::string("Saving bitmap"));
        QCOMPARE(save.Settings.Filter, std::string("Bitmaps (*.bmp)|*.bmp"));
        QCOMPARE(save.Settings.DefaultExt, std::string("bmp"));
        QCOMPARE(save.Settings.Options, ofOverwritePrompt | ofHideReadOnly | ofPathMustExist);
        QVERIFY(MorselaForm->SaveDialog.FileName.empty());  // cleared after the save

        const int w = (sel.right() - sel.left() + 1) * cellW, h = (sel.bottom() - sel.top() + 1) * cellH;
        const QString diff = CompareWithSource(out, s, sel.left() * cellW, sel.top() * cellH, w, h);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        CHECK_PILLOW(PillowCompare(out, s, sel.left() * cellW, sel.top() * cellH, w, h));
        // The selection is the grid's; saving did not move it.
        QCOMPARE(MorselaForm->DrawGrid->Selection(), (TGridRect{sel.left(), sel.top(), sel.right(), sel.bottom()}));
    }

    // The source keeps its own colour table, and the grid still draws
    // its colours (the output had a copy of the palette, not the source's).
    void selectedSaveLeavesTheSourceColours()
    {
        TSource s = Source8(64, 64);
        s.Pixel = [](int x, int y) { return std::uint32_t(40 + (x / 16) + 4 * (y / 16)); };  // one colour per cell
        QVERIFY(Load(s, 16, 16));
        const TPalette before = MorselaForm->SourceBitmap->Palette();
        Select(0, 0, 0, 0);
        d->AcceptSavePicture(Std(tmp->filePath("colours.bmp")));
        SelectedSave();
        QVERIFY(MorselaForm->SourceBitmap->Palette() == before);
        QCOMPARE(int(MorselaForm->SourceBitmap->PixelFormat()), int(pf8bit));

        MorselaForm->DrawGrid->viewport()->repaint();
        const QImage shown = MorselaForm->DrawGrid->viewport()->grab().toImage();
        const TRect r = MorselaForm->DrawGrid->CellRect(2, 1);  // unselected: cell colour 40 + 2 + 4
        QVERIFY(r.Width() > 0);
        const std::uint32_t c = s.Palette[46];
        const QPoint mid((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        const qreal dpr = shown.devicePixelRatio();
        QCOMPARE(shown.pixelColor(int(mid.x() * dpr), int(mid.y() * dpr)).rgb() & 0xFFFFFF, QRgb(c & 0xFFFFFF));
    }

    void selectedSavePixelFormatShownAlsoWhenCancelled_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<QString>("number");
        QTest::newRow("4 bits") << 4 << "2";
        QTest::newRow("8 bits") << 8 << "3";
        QTest::newRow("24 bits") << 24 << "6";
    }

    void selectedSavePixelFormatShownAlsoWhenCancelled()
    {
        QFETCH(int, bpp);
        QFETCH(QString, number);
        const TSource s = bpp == 4 ? Source4(32, 32) : bpp == 8 ? Source8(32, 32) : Source24(32, 32);
        QVERIFY(Load(s, 16, 16));
        const QStringList before = Files(tmp->path());
        d->CancelSavePicture();
        SelectedSave();
        QCOMPARE(Kinds(), QString("ShowMessage SavePicture"));
        QCOMPARE(d->Messages(), std::vector<std::string>{number.toStdString()});
        QCOMPARE(Files(tmp->path()), before);
        QVERIFY(MorselaForm->SaveDialog.FileName.empty());
    }

    // A save whose folder is a file fails: the default error handler
    // reports it, nothing is written, and the dialog offers the failed name
    // again; the next good save clears it.
    void selectedSaveFailureKeepsTheName()
    {
        const TSource s = Source8(32, 32);
        QVERIFY(Load(s, 16, 16));
        QVERIFY(WriteFile(tmp->filePath("plainfile"), "x"));
        const QString bad = tmp->filePath("plainfile/out.bmp");
        d->AcceptSavePicture(Std(bad));
        SelectedSave();
        QCOMPARE(Kinds(), QString("ShowMessage SavePicture ShowMessage"));
        QCOMPARE(Errors().size(), 1);
        QCOMPARE(MorselaForm->SaveDialog.FileName, Std(bad));
        QCOMPARE(ReadFile(tmp->filePath("plainfile")), QByteArray("x"));

        d->Clear();
        const QString good = tmp->filePath("after-failure.bmp");
        d->AcceptSavePicture(Std(good));
        SelectedSave();
        QCOMPARE(d->CallsOf(TDialogKind::SavePicture).at(0).Value, Std(bad));
        QVERIFY(Errors().isEmpty());
        QVERIFY(QFile::exists(good));
        QVERIFY(MorselaForm->SaveDialog.FileName.empty());
    }

    // A write that fails half way (here: the process may write no file
    // larger than 1000 bytes) leaves the file it would replace as it was
    // and no partial file beside it.
    void selectedSaveFailedWriteKeepsTheExistingFile()
    {
#ifdef _WIN32
        QSKIP("Windows has no limit on the size of the files a process writes");
#else
        const TSource s = Source8(64, 64);
        QVERIFY(Load(s, 16, 16));
        Select(0, 0, 3, 3);  // 4096 pixel bytes: above the limit
        const QString dir = NewDir("limit");
        const QString target = dir + "/keep.bmp";
        QVERIFY(WriteFile(target, "the old picture"));
        d->AcceptSavePicture(Std(target));

        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 1000;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        SelectedSave();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(Errors().size(), 1);
        QCOMPARE(ReadFile(target), QByteArray("the old picture"));
        QCOMPARE(Files(dir), QStringList{"keep.bmp"});
#endif
    }

    // ---- a layout a new bitmap cannot take

    void otherMasksAreRefusedBeforeWriting_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("kinds");
        QTest::newRow("selected save: before the message box") << false << "ShowMessage";
        QTest::newRow("batch save: after the confirmation") << true
                                                            << "InputQuery SelectDirectory MessageDlg ShowMessage";
    }

    void otherMasksAreRefusedBeforeWriting()
    {
        QFETCH(bool, batch);
        QFETCH(QString, kinds);
        const TSource s = SourceOtherMasks(32, 32);
        if (!Load(s, 16, 16))
            QSKIP("the reader does not take 16-bit pictures with 4-4-4 masks");
        QCOMPARE(int(MorselaForm->SourceBitmap->PixelFormat()), int(pfCustom));
        const QString dir = NewDir(batch ? "custom-batch" : "custom-selected");
        if (batch) {
            d->AcceptInput("batch").AcceptDirectory(Std(dir)).AnswerMessageDlg(mrYes);
            BatchSave();
        } else {
            SelectedSave();
        }
        QCOMPARE(Kinds(), kinds);
        QCOMPARE(Errors().size(), 1);
        QVERIFY(Files(dir).isEmpty());
    }
};

QTEST_MAIN(TestSave)
#include "tst_save.moc"
