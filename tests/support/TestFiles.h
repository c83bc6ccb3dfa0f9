#pragma once

#include <QByteArray>
#include <QString>

// Files that tests lay out on disk.
namespace TestFiles {

// Writes `bytes` to `path`, making the folders on the way and replacing what
// was there; false when that failed.
bool writeFile(const QString &path, const QByteArray &bytes);
// The same, and then gives the file the permission bits `mode` (as chmod).
bool writeFile(const QString &path, const QByteArray &bytes, int mode);
// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace TestFiles
