#pragma once

#include <QString>

#include <optional>

// Where the program's resources live. The program is laid out like an FHS
// install: <prefix>/bin/kestrin and <prefix>/share/kestrin/. The "main bundle"
// is that prefix; its resource folder is share/kestrin, which holds the env
// files and the module bundles (folders named "<name>.bundle").
class Bundle
{
public:
    // The installed program, found from the executable's location.
    static const Bundle &main();

    // Opens a bundle folder; empty when the folder does not exist.
    static std::optional<Bundle> open(const QString &path);

    // The bundle's own folder.
    const QString &bundlePath() const noexcept { return m_bundlePath; }
    // The folder that holds its resources.
    const QString &resourcePath() const noexcept { return m_resourcePath; }
    // The reverse-domain identifier, empty when the bundle has none.
    const QString &bundleIdentifier() const noexcept { return m_identifier; }

    // Full path of the resource of exactly this name, or empty when missing.
    QString pathForResource(const QString &name) const;

private:
    Bundle(QString bundlePath, QString resourcePath, QString identifier);

    QString m_bundlePath;
    QString m_resourcePath;
    QString m_identifier;
};
