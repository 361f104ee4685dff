#include "Dialogs.h"

#include <QApplication>
#include <algorithm>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/graphics/BmpCodec.h"
#include "Canvas.h"
#include "FileNames.h"
#include "Modal.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The application's title, which captions plain message boxes.
std::string& MessageTitle()
{
    static std::string title;
    return title;
}

QString TitleText()
{
    if (!MessageTitle().empty())
        return Q(MessageTitle());
    QString title = QApplication::applicationDisplayName();
    return title.isEmpty() ? QApplication::applicationName() : title;
}

// A dialog is a dialog of the window it blocks (Modal.h).
QWidget* DefaultParent(QWidget* parent) { return parent ? parent : ModalOwner(); }

// Message texts may break lines with any mix of CR and LF; the label
// shows each as one line break.
QString DisplayText(const std::string& text)
{
    QString t = Q(text);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

}  // namespace

// "Bitmaps (*.bmp)|*.bmp|All (*.*)|*.*" -> "Bitmaps (*.bmp);;All (*.*)".
// A description that does not end with its own patterns gets them
// appended, since Qt filters by the bracket at the end.
QString ToQtFilter(const std::string& filter)
{
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns = patterns.simplified();
        if (patterns.isEmpty())
            continue;
        if (desc.isEmpty())
            desc = patterns;
        if (!desc.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
            desc += QLatin1String(" (") + patterns + QLatin1Char(')');
        out << desc;
    }
    // A filter without a pattern part names a pattern on its own.
    if (parts.size() % 2 == 1 && !parts.last().trimmed().isEmpty() && out.isEmpty())
        out << parts.last().trimmed();
    return out.join(QLatin1String(";;"));
}

namespace {

// Icons and type names by what the folder's entry says (a folder, a
// file, its name's extension), never by a file's contents: Qt's own
// provider reads the start of every file listed to guess its type, and the
// program reads nothing but the files the user names.
class TNameIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QStringLiteral("Drive");
        if (info.isDir())
            return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

// One for every dialog, for the life of the process: a file model may
// still ask it from its gatherer thread while its dialog goes away.
QFileIconProvider* NameIcons()
{
    static auto* provider = new TNameIconProvider;
    return provider;
}

// The picture preview beside the file list: the picture scaled to fit,
// with its size and pixel format, or "(None)".
class TPicturePreview : public QWidget {
public:
    explicit TPicturePreview(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("PicturePreview"));
        FImage = new QLabel(this);
        FImage->setObjectName(QStringLiteral("PreviewImage"));
        FImage->setAlignment(Qt::AlignCenter);
        FImage->setFixedSize(PreviewSide, PreviewSide);
        FImage->setFrameShape(QFrame::StyledPanel);
        FInfo = new QLabel(this);
        FInfo->setObjectName(QStringLiteral("PreviewInfo"));
        FInfo->setAlignment(Qt::AlignCenter);
        FInfo->setWordWrap(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(FImage);
        layout->addWidget(FInfo);
        layout->addStretch(1);
        ShowFile(QString());
    }

    void ShowFile(const QString& path)
    {
        QFileInfo info(path);
        if (path.isEmpty() || !info.isFile()) {
            ShowNone();
            return;
        }
        if (info.size() > MaxDecodedBytes) {
            ShowHeaderOnly(info);
            return;
        }
        try {
            TBitmap bitmap;
            bitmap.LoadFromFile(FileNameToUtf8(info.absoluteFilePath()));
            QImage image = ToQImage(bitmap);
            if (image.isNull()) {
                ShowNone();
                return;
            }
            QSize shown = image.size();
            if (shown.width() > PreviewSide || shown.height() > PreviewSide)
                shown.scale(PreviewSide, PreviewSide, Qt::KeepAspectRatio);
            FImage->setPixmap(QPixmap::fromImage(image.scaled(shown, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
            FInfo->setText(QStringLiteral("%1 x %2\n%3")
                               .arg(bitmap.Width())
                               .arg(bitmap.Height())
                               .arg(QString::fromLatin1(PixelFormatName(bitmap.PixelFormat()))));
        } catch (...) {
            // Not a picture we can read: the preview says so and the
            // dialog goes on.
            ShowNone();
        }
    }

private:
    static constexpr int PreviewSide = 150;
    // Larger files are not decoded for a preview: the dialog would stall
    // on every click. Their headers still give size and format.
    static constexpr qint64 MaxDecodedBytes = qint64(32) << 20;

    void ShowHeaderOnly(const QFileInfo& info)
    {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            ShowNone();
            return;
        }
        // Headers and colour table fit in a few kilobytes; read more only
        // when the header asks for it.
        for (qint64 want = 4096; want <= (qint64(1) << 20); want *= 4) {
            file.seek(0);
            const QByteArray head = file.read(want);
            try {
                const bmp::TBmpInfo bi = bmp::ParseBmpHeader(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                                              std::size_t(head.size()), std::uint64_t(info.size()));
                FImage->clear();
                FImage->setText(QStringLiteral("(Too large to preview)"));
                FInfo->setText(QStringLiteral("%1 x %2\n%3")
                                   .arg(bi.Width)
                                   .arg(bi.Height)
                                   .arg(QString::fromLatin1(PixelFormatName(bi.Format))));
                return;
            } catch (const bmp::TNeedMoreData&) {
                if (head.size() < want)
                    break;
            } catch (...) {
                break;
            }
        }
        ShowNone();
    }

    void ShowNone()
    {
        FImage->clear();
        FImage->setText(QStringLiteral("(None)"));
        FInfo->clear();
    }

    QLabel* FImage;
    QLabel* FInfo;
};

// Open or save dialog with preview. Qt's own dialog widgets (not the
// desktop's), so the dialog behaves the same everywhere and tests can
// drive it. The file mode stays AnyFile and accept() applies the options
// itself: Qt would disable the Open button for a name typed without its
// extension, and it cannot check that a save folder exists.
// Qt's file dialog writes its state to Software\QtProject of the user's
// registry when it is destroyed, whatever the settings paths say. The
// program keeps nothing there: whatever the dialog wrote goes, and what
// another Qt program kept there before comes back as it was.
class TFileDialogRegistryGuard {
public:
    TFileDialogRegistryGuard()
    {
#ifdef _WIN32
        FHadQtProject = QSettings(SoftwareKey(), QSettings::NativeFormat).childGroups().contains(QtProject());
        if (FHadQtProject) {
            QSettings defaults(DefaultsKey(), QSettings::NativeFormat);
            FHadGroup = defaults.childGroups().contains(Group());
            defaults.beginGroup(Group());
            for (const QString& key : defaults.allKeys())
                FOld.insert(key, defaults.value(key));
        }
#endif
    }
    ~TFileDialogRegistryGuard()
    {
#ifdef _WIN32
        if (!FHadQtProject) {
            QSettings(SoftwareKey(), QSettings::NativeFormat).remove(QtProject());
            return;
        }
        QSettings defaults(DefaultsKey(), QSettings::NativeFormat);
        defaults.remove(Group());
        if (FHadGroup) {
            defaults.beginGroup(Group());
            for (auto i = FOld.cbegin(); i != FOld.cend(); ++i)
                defaults.setValue(i.key(), i.value());
        }
#endif
    }
    TFileDialogRegistryGuard(const TFileDialogRegistryGuard&) = delete;
    TFileDialogRegistryGuard& operator=(const TFileDialogRegistryGuard&) = delete;

private:
#ifdef _WIN32
    static QString SoftwareKey() { return QStringLiteral("HKEY_CURRENT_USER\\Software"); }
    static QString QtProject() { return QStringLiteral("QtProject"); }
    static QString DefaultsKey() { return SoftwareKey() + QStringLiteral("\\QtProject\\OrganizationDefaults"); }
    static QString Group() { return QStringLiteral("FileDialog"); }
    bool FHadQtProject = false;
    bool FHadGroup = false;
    QMap<QString, QVariant> FOld;
#endif
};

class TPictureFileDialog : public QFileDialog {
public:
    TPictureFileDialog(QWidget* parent, const TFileDialogSettings& s, bool save)
        : QFileDialog(parent), FSettings(s), FSave(save)
    {
        setObjectName(save ? QStringLiteral("SavePictureDialog") : QStringLiteral("OpenPictureDialog"));
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::DontConfirmOverwrite, true);  // asked in accept()
        setIconProvider(NameIcons());
        setWindowTitle(Q(s.Title));
        setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::AnyFile);
        // Qt shows no read-only check box, so ofHideReadOnly holds as it is.
        const QString filter = ToQtFilter(s.Filter);
        if (!filter.isEmpty())
            setNameFilters(filter.split(QLatin1String(";;")));

        FPreview = new TPicturePreview(this);
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
            // The preview is a column of its own: the dialog grows by it, so
            // the file list keeps the width Qt gives it (sizes and types in
            // full).
            const QSize before = size().expandedTo(sizeHint());
            grid->addWidget(FPreview, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
            const int spacing = std::max(0, grid->horizontalSpacing());
            resize(before.width() + FPreview->sizeHint().width() + spacing, before.height());
        } else {
            FPreview->hide();
        }
        connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { FPreview->ShowFile(path); });
        // Qt starts the size and type columns narrower than what they show
        // ("14....KiB"); they follow their contents instead.
        if (auto* list = findChild<QTreeView*>(QStringLiteral("treeView"))) {
            QHeaderView* header = list->header();
            for (int column = 1; column + 1 < header->count(); ++column)
                header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }

    // Starts in the folder of the given name (else where the last dialog
    // ended), with the name in the name field; an empty name leaves the
    // field empty.
    void Start(const std::string& fileName)
    {
        if (!LastDirectory().isEmpty())
            setDirectory(LastDirectory());
        if (fileName.empty())
            return;
        QFileInfo info(FileNameFromUtf8(fileName));
        if (info.isAbsolute() || fileName.find('/') != std::string::npos)
            setDirectory(info.absolutePath());
        selectFile(info.fileName());
        FPreview->ShowFile(info.absoluteFilePath());
    }

    QString Chosen() const { return FChosen; }

    static QString& LastDirectory()
    {
        static QString dir;
        return dir;
    }

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() != 1) {
            QFileDialog::accept();
            return;
        }
        QFileInfo info(files.first());
        if (info.isDir()) {
            setDirectory(info.absoluteFilePath());  // into the folder, as Enter on it does
            return;
        }
        info = WithExtension(info);
        const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
        if ((FSettings.Options & (ofPathMustExist | ofFileMustExist)) && !info.absoluteDir().exists()) {
            Warn(QStringLiteral("%1\nThe folder does not exist.\nCheck the path and try again.").arg(shown));
            return;
        }
        if ((FSettings.Options & ofFileMustExist) && !info.exists()) {
            Warn(QStringLiteral("%1\nFile not found.\nCheck the file name and try again.").arg(shown));
            return;
        }
        if (FSave && (FSettings.Options & ofOverwritePrompt) && info.exists()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(),
                            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(shown),
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setObjectName(QStringLiteral("ReplaceQuestion"));
            box.setDefaultButton(QMessageBox::No);
            if (ExecModal(box) != QMessageBox::Yes)
                return;
        }
        FChosen = info.absoluteFilePath();
        QDialog::accept();
    }

private:
    // A name typed without an extension gets the default one. An open
    // dialog takes an existing file with that extension in any letter case
    // ("tiles" finds tiles.BMP as well as tiles.bmp).
    QFileInfo WithExtension(const QFileInfo& info) const
    {
        if (FSettings.DefaultExt.empty() || !info.suffix().isEmpty())
            return info;
        const QString wanted = info.fileName() + QLatin1Char('.') + Q(FSettings.DefaultExt);
        if (FSave)
            return QFileInfo(info.absoluteDir().filePath(wanted));
        if (info.exists())
            return info;
        // Compared by hand: a typed name may hold wildcard characters.
        const QStringList names = info.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                return QFileInfo(info.absoluteDir().filePath(name));
        return info;
    }

    void Warn(const QString& text)
    {
        QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("FileDialogWarning"));
        ExecModal(box);
    }

    TFileDialogSettings FSettings;
    bool FSave;
    TPicturePreview* FPreview = nullptr;
    QString FChosen;
};

// Directory selection: a tree of folders and a path field. The user may
// type a directory that does not exist yet; accept() asks before it is
// to be created, and the caller creates it once the dialog closed. A name
// typed relative is taken from the folder the dialog started at, which the
// tree opens on, and the line below the field shows the whole path. An
// empty field names no directory: OK then hands back an empty name.
class TDirectoryDialog : public QDialog {
public:
    explicit TDirectoryDialog(QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("SelectDirectoryDialog"));
        setWindowTitle(QStringLiteral("Select Directory"));
        FModel = new QFileSystemModel(this);
        FModel->setIconProvider(NameIcons());
        FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
        FModel->setRootPath(QDir::rootPath());
        FTree = new QTreeView(this);
        FTree->setObjectName(QStringLiteral("DirectoryTree"));
        FTree->setModel(FModel);
        for (int c = 1; c < FModel->columnCount(); ++c)
            FTree->hideColumn(c);
        FTree->setHeaderHidden(true);
        auto* label = new QLabel(QStringLiteral("Directory &name:"), this);
        FEdit = new QLineEdit(this);
        FEdit->setObjectName(QStringLiteral("DirectoryEdit"));
        label->setBuddy(FEdit);
        FResolved = new QLabel(this);
        FResolved->setObjectName(QStringLiteral("ResolvedDirectory"));
        FResolved->setTextFormat(Qt::PlainText);
        FResolved->setWordWrap(true);
        connect(FEdit, &QLineEdit::textChanged, this, [this] { ShowResolved(); });
        // The tree fills in as folders are read: open it on the start
        // folder once its branch is there.
        connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString&) { RevealBase(); });
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->setObjectName(QStringLiteral("Buttons"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) {
                    if (current.isValid())
                        FEdit->setText(QDir::toNativeSeparators(FModel->filePath(current)));
                });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addWidget(FEdit);
        layout->addWidget(FResolved);
        layout->addWidget(FTree, 1);
        layout->addWidget(buttons);
        resize(420, 360);
    }

    // Opens on the given directory, or on the current one when none is
    // given; then the field stays empty and the tree selects nothing.
    void Start(const QString& directory)
    {
        const QString dir = QDir(directory.isEmpty() ? QDir::currentPath() : directory).absolutePath();
        FBase = dir;
        FRevealed = false;
        RevealBase();
        if (!directory.isEmpty())
            FEdit->setText(QDir::toNativeSeparators(dir));
        ShowResolved();
        FEdit->setFocus();
    }

    QString ToCreate() const { return FToCreate; }
    QString Chosen() const { return FChosen; }

protected:
    void accept() override
    {
        const QString typed = QDir::fromNativeSeparators(FEdit->text().trimmed());
        if (typed.isEmpty()) {
            // No directory named: the caller says so.
            FChosen.clear();
            QDialog::accept();
            return;
        }
        const QString path = Resolved(typed);
        QFileInfo info(path);
        const QString shown = QDir::toNativeSeparators(path);
        if (info.exists() && !info.isDir()) {
            QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("%1 is not a directory.").arg(shown),
                            QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("NotDirectoryWarning"));
            ExecModal(box);
            return;
        }
        if (!info.exists()) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                            QStringLiteral("The directory %1 does not exist. Create it?").arg(shown),
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setObjectName(QStringLiteral("CreateDirectoryQuestion"));
            box.setDefaultButton(QMessageBox::Yes);
            if (ExecModal(box) != QMessageBox::Yes)
                return;
            FToCreate = path;
        }
        FChosen = path;
        QDialog::accept();
    }

private:
    QString Resolved(const QString& typed) const { return QDir::cleanPath(QDir(FBase).absoluteFilePath(typed)); }

    void ShowResolved()
    {
        const QString typed = QDir::fromNativeSeparators(FEdit->text().trimmed());
        FResolved->setText(typed.isEmpty() ? QStringLiteral("No directory chosen")
                                           : QStringLiteral("Folder: ") + QDir::toNativeSeparators(Resolved(typed)));
    }

    // The start folder's branch open and in view, without choosing it.
    void RevealBase()
    {
        if (FRevealed || FBase.isEmpty())
            return;
        const QModelIndex index = FModel->index(FBase);
        if (!index.isValid())
            return;
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            FTree->expand(up);
        FTree->expand(index);
        FTree->scrollTo(index, QAbstractItemView::PositionAtTop);
        // Done once the folder itself was read; until then each loaded
        // level opens the next.
        FRevealed = FModel->canFetchMore(index) == false;
    }

    QFileSystemModel* FModel;
    QTreeView* FTree;
    QLineEdit* FEdit;
    QLabel* FResolved;
    bool FRevealed = false;
    QString FBase;
    QString FToCreate;
    QString FChosen;
};

struct TButtonInfo {
    TMsgDlgBtn Btn;
    QMessageBox::StandardButton Std;
    int Result;
};

// In the platform's order of buttons.
const TButtonInfo Buttons[] = {
    {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

class TQtDialogs : public TDialogs {
public:
    TQtDialogs() { KeepNoQtSettings(); }

    bool ExecuteOpenPicture(QWidget* parent, const TFileDialogSettings& s, std::string& FileName) override
    {
        return RunFile(parent, s, FileName, false);
    }

    bool ExecuteSavePicture(QWidget* parent, const TFileDialogSettings& s, std::string& FileName) override
    {
        return RunFile(parent, s, FileName, true);
    }

    void ShowMessage(const std::string& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, TitleText(), DisplayText(text), QMessageBox::Ok, DefaultParent(nullptr));
        box.setObjectName(QStringLiteral("ShowMessage"));
        box.setTextFormat(Qt::PlainText);
        ExecModal(box);
    }

    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        QDialog dlg(DefaultParent(nullptr));
        dlg.setObjectName(QStringLiteral("InputQuery"));
        dlg.setWindowTitle(Q(caption));
        auto* label = new QLabel(Q(prompt), &dlg);
        label->setObjectName(QStringLiteral("Prompt"));
        label->setTextFormat(Qt::PlainText);
        auto* edit = new QLineEdit(&dlg);
        edit->setObjectName(QStringLiteral("Edit"));
        edit->setMaxLength(MaxInputLength);
        edit->setText(Q(value));
        edit->selectAll();
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 40);
        label->setBuddy(edit);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        buttons->setObjectName(QStringLiteral("Buttons"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        auto* layout = new QVBoxLayout(&dlg);
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(buttons);
        edit->setFocus();
        if (ExecModal(dlg) != QDialog::Accepted)
            return false;
        value = edit->text().toStdString();
        return true;
    }

    bool SelectDirectory(std::string& directory) override
    {
        TDirectoryDialog dlg(DefaultParent(nullptr));
        dlg.Start(FileNameFromUtf8(directory));
        if (ExecModal(dlg) != QDialog::Accepted)
            return false;
        if (dlg.Chosen().isEmpty()) {
            directory.clear();  // confirmed without naming one
            return true;
        }
        // Created only now that the dialog was confirmed; a failure shows
        // in the caller's check that the directory exists.
        if (!dlg.ToCreate().isEmpty())
            QDir().mkpath(dlg.ToCreate());
        directory = FileNameToUtf8(dlg.Chosen());
        return true;
    }

    int MessageDlg(const std::string& text, TMsgDlgType type, int buttons) override
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption;
        switch (type) {
        case mtWarning: icon = QMessageBox::Warning; caption = QStringLiteral("Warning"); break;
        case mtError: icon = QMessageBox::Critical; caption = QStringLiteral("Error"); break;
        case mtInformation: icon = QMessageBox::Information; caption = QStringLiteral("Information"); break;
        case mtConfirmation: icon = QMessageBox::Question; caption = QStringLiteral("Confirm"); break;
        case mtCustom: caption = TitleText(); break;
        }
        if ((buttons & (mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore)) == 0)
            buttons = mbOK;  // a dialog without a button could not be closed
        QMessageBox box(icon, caption, DisplayText(text), QMessageBox::NoButton, DefaultParent(nullptr));
        box.setObjectName(QStringLiteral("MessageDlg"));
        box.setTextFormat(Qt::PlainText);
        QAbstractButton* first = nullptr;
        for (const TButtonInfo& b : Buttons)
            if (buttons & b.Btn) {
                QAbstractButton* button = box.addButton(b.Std);
                if (!first)
                    first = button;
            }
        box.setDefaultButton(qobject_cast<QPushButton*>(first));
        // Escape and the close box answer Cancel, else No, else the only
        // button there is.
        if (buttons & mbCancel)
            box.setEscapeButton(box.button(QMessageBox::Cancel));
        else if (buttons & mbNo)
            box.setEscapeButton(box.button(QMessageBox::No));
        else if (box.buttons().size() == 1)
            box.setEscapeButton(first);
        ExecModal(box);
        QAbstractButton* clicked = box.clickedButton();
        for (const TButtonInfo& b : Buttons)
            if (clicked && clicked == box.button(b.Std))
                return b.Result;
        return mrCancel;
    }

private:
    static constexpr int MaxInputLength = 255;

    bool RunFile(QWidget* parent, const TFileDialogSettings& s, std::string& FileName, bool save)
    {
        const TFileDialogRegistryGuard registry;  // outlives the dialog
        TPictureFileDialog dlg(DefaultParent(parent), s, save);
        dlg.Start(FileName);
        if (ExecModal(dlg) != QDialog::Accepted || dlg.Chosen().isEmpty())
            return false;
        TPictureFileDialog::LastDirectory() = QFileInfo(dlg.Chosen()).absolutePath();
        FileName = FileNameToUtf8(dlg.Chosen());
        return true;
    }
};

std::unique_ptr<TDialogs>& Slot()
{
    static std::unique_ptr<TDialogs> dialogs;
    return dialogs;
}

}  // namespace

void SetMessageTitle(const std::string& title) { MessageTitle() = title; }

void KeepNoQtSettings()
{
    // Qt's file dialog writes QtProject.conf when it closes and reads it
    // when it opens, with no switch to turn that off. A folder below the
    // program's own file can never exist nor be made, so every read finds
    // nothing and every write fails quietly. (On Windows Qt's native
    // settings live in the registry, which no path redirects: see
    // TFileDialogRegistryGuard.)
    static bool done = false;
    if (done || !QCoreApplication::instance())
        return;
    done = true;
    const QString nowhere = QCoreApplication::applicationFilePath() + QStringLiteral("/no-settings");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, nowhere);
}

TDialogs& Dialogs()
{
    if (!Slot())
        Slot() = std::make_unique<TQtDialogs>();
    return *Slot();
}

void SetDialogs(std::unique_ptr<TDialogs> dialogs) { Slot() = std::move(dialogs); }
