/*
 * Writes and reads test files with Qt I/O; writeFileIn aborts the run on failure, while the others
 * report failure through their results.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace TestFiles {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The result of mkpath is ignored; a folder that is still missing shows up as the open
    // failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure: writing 3 of 4 bytes returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeFile(const QString &path, const QByteArray &bytes, int mode)
{
    return writeFile(path, bytes) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QUrl writeFileIn(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    if (!writeFile(path, bytes))
        qFatal("cannot write the test file %s", qPrintable(path));
    return QUrl::fromLocalFile(path);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace TestFiles
