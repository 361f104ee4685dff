// File names between Qt and the file layer. The file layer takes UTF-8 on
// every system; QFile::encodeName would hand it the ANSI code page on
// Windows, where a name outside that page cannot even be written.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

inline std::string FileNameToUtf8(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

inline QString FileNameFromUtf8(const std::string& name)
{
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}
