#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class QTemporaryDir;

// Files that tests lay out on disk.
namespace TestFiles {

// Writes `bytes` to `path`, making the folders on the way and replacing what
// was there; false when that failed.
bool writeFile(const QString &path, const QByteArray &bytes);
// The same, and then gives the file the permission bits `mode` (as chmod).
bool writeFile(const QString &path, const QByteArray &bytes, int mode);
// Writes `bytes` to the file `name` in `folder` and hands back its URL, as a
// file a test hands to what it tests; a test that cannot lay out its file
// cannot go on, so a failure ends the run.
QUrl writeFileIn(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes);
// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace TestFiles
