// The kit's temporary folder (tests/support/Files.h) with the QString
// names that Qt tests pass around, in QTemporaryDir's words. Like the kit's
// folder, and unlike QTemporaryDir, it never stands for anything else:
// when no folder can be made, the constructor throws and the test fails
// instead of writing beside itself.
#pragma once

#include <QDir>
#include <QString>

#include "platform/ui/FileNames.h"
#include "tests/support/Files.h"

namespace testkit {

class QtTempDir : public TempDir {
public:
    // Always true: a folder that could not be made throws in the constructor.
    bool isValid() const { return true; }
    // u8string: on Windows string() would give the ANSI code page.
    QString path() const { return FileNameFromUtf8(Path().u8string()); }
    QString filePath(const QString& name) const { return QDir(path()).filePath(name); }
};

}  // namespace testkit
