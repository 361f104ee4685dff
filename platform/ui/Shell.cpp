/*
 * Carries out requests to open a file or address, or hands them to a replaceable handler.
 * ShellExecuteA() packs its arguments into a TShellRequest; an installed handler gets it and
 * decides the result, otherwise SystemOpen() does. Off Windows, SystemOpen() sorts the file into a
 * URL or a local path and asks the desktop.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#ifdef _WIN32
#include "ShellWindows.h"
#endif

namespace {

// Built on first use, so a handler can be installed even during static initialisation.
TShellHandler& HandlerSlot()
{
    static TShellHandler handler;
    return handler;
}

std::optional<std::string> Text(const char* s)
{
    if (!s)
        return std::nullopt;
    return std::string(s);
}

HINSTANCE SystemOpen(const TShellRequest& r)
{
    if (!r.File || r.File->empty())
        return SE_ERR_FNF;
#ifdef _WIN32
    return ShellResult(shellwin::Execute(r.Owner, r.Operation ? r.Operation->c_str() : nullptr, r.File->c_str(),
                                         r.Parameters ? r.Parameters->c_str() : nullptr,
                                         r.Directory ? r.Directory->c_str() : nullptr, r.ShowCmd));
#else
    if (r.Operation && !r.Operation->empty() && *r.Operation != "open")
        return SE_ERR_NOASSOC;  // only opening has a desktop equivalent
    const QString file = QString::fromStdString(*r.File);
    QUrl url;
    // A path is a file (relative to the directory given); anything with a
    // scheme is handed on as it stands.
    const QUrl parsed(file, QUrl::TolerantMode);
    // A single letter before the colon is taken for a drive, not a scheme: "C:/a.txt" parses with
    // scheme "c" and goes on as a path.
    if (parsed.isValid() && parsed.scheme().size() > 1) {
        url = parsed;
    } else {
        QString path = file;
        if (QFileInfo(path).isRelative() && r.Directory)
            path = QDir(QString::fromStdString(*r.Directory)).filePath(path);
        if (!QFileInfo::exists(path))
            return SE_ERR_FNF;
        url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    }
    // openUrl() answers only yes or no, so any refusal is reported as SE_ERR_NOASSOC.
    return QDesktopServices::openUrl(url) ? SE_OPENED : SE_ERR_NOASSOC;
#endif
}

}  // namespace

TShellHandler SetShellHandler(TShellHandler handler)
{
    TShellHandler previous = std::move(HandlerSlot());
    HandlerSlot() = std::move(handler);
    return previous;
}

HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file, const char* parameters,
                        const char* directory, int showCmd)
{
    TShellRequest r;
    r.Owner = owner;
    r.Operation = Text(operation);
    r.File = Text(file);
    r.Parameters = Text(parameters);
    r.Directory = Text(directory);
    r.ShowCmd = showCmd;
    if (HandlerSlot())
        return HandlerSlot()(r);
    return SystemOpen(r);
}
