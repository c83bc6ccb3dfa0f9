/*
 * Locates the installed program's folders and opens other bundle folders. main() derives the
 * install prefix once from the running executable's folder and keeps it for the process. open()
 * wraps any existing folder as a bundle whose resources sit in that folder itself.
 * pathForResource() checks the disk on each call.
 */
#include "Foundation/System/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr auto kMainBundleIdentifier = "app.kestrin.Kestrin";

QString executableDir()
{
    // Resolve /proc/self/exe rather than QCoreApplication::applicationDirPath()
    // so the bundle can be found before (or without) an application object.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // Without procfs, the answer comes from the application object instead.
    if (exe.exists())
        return QFileInfo(exe.symLinkTarget()).absolutePath();
    return QCoreApplication::applicationDirPath();
}

} // namespace

Bundle::Bundle(QString bundlePath, QString resourcePath, QString identifier)
    : m_bundlePath(std::move(bundlePath))
    , m_resourcePath(std::move(resourcePath))
    , m_identifier(std::move(identifier))
{
}

const Bundle &Bundle::main()
{
    static const Bundle bundle = [] {
        // For /usr/bin/kestrin the executable folder is /usr/bin, so the prefix is /usr and the
        // resources are in /usr/share/kestrin.
        const QString prefix = QDir::cleanPath(executableDir() + QStringLiteral("/.."));
        return Bundle(prefix, prefix + QStringLiteral("/share/kestrin"),
                      QString::fromLatin1(kMainBundleIdentifier));
    }();
    return bundle;
}

std::optional<Bundle> Bundle::open(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return std::nullopt;
    const QString clean = QDir::cleanPath(info.absoluteFilePath());
    return Bundle(clean, clean, QString());
}

QString Bundle::pathForResource(const QString &name) const
{
    // The name is joined after one slash, so it may name a file in a subfolder; nothing is cached.
    const QString path = m_resourcePath + u'/' + name;
    return QFileInfo::exists(path) ? path : QString();
}
