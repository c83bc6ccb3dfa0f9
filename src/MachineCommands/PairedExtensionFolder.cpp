#include "MachineCommands/PairedExtensionFolder.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "MachineCommands/PrivateFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString configFileName = QStringLiteral("config.js");

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// config.js with the secret in place of the shipped empty one.
std::optional<QByteArray> pairedConfig(const QByteArray &shipped, const BridgePairing &pairing)
{
    static const QRegularExpression secretLine(QStringLiteral("(export const PAIRING_SECRET = )'[0-9a-f]*';"));
    QString text = QString::fromUtf8(shipped);
    if (text.count(secretLine) != 1)
        return std::nullopt;
    text.replace(secretLine, QStringLiteral("\\1'") + QString::fromLatin1(pairing.secretText()) + QStringLiteral("';"));
    return text.toUtf8();
}

} // namespace

QString PairedExtensionFolder::defaultFolder()
{
    return BridgePairing::defaultFolder() + QStringLiteral("/chrome-extension");
}

QString PairedExtensionFolder::shippedFolder()
{
    return Bundle::main().pathForResource(QStringLiteral("chrome-extension"));
}

std::optional<QString> PairedExtensionFolder::refresh(const QString &shipped, const QString &target,
                                                      const BridgePairing &pairing)
{
    if (shipped.isEmpty() || !QFileInfo(shipped).isDir())
        return QStringLiteral("The program's files lack the browser extension");
    if (const std::optional<QString> problem = PrivateFile::makeFolder(target))
        return problem;

    const QDir shippedDir(shipped);
    QDirIterator files(shipped, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString relative = shippedDir.relativeFilePath(source);
        std::optional<QByteArray> content = readAll(source);
        if (!content)
            return QStringLiteral("Cannot read ") + relative;
        if (relative == configFileName) {
            content = pairedConfig(*content, pairing);
            if (!content)
                return QStringLiteral("The shipped config.js has no place for the pairing secret");
        }

        const QString destination = target + u'/' + relative;
        if (readAll(destination) == content)
            continue;
        if (const std::optional<QString> problem = PrivateFile::makeFolder(QFileInfo(destination).absolutePath()))
            return problem;
        if (const std::optional<QString> problem = PrivateFile::write(destination, *content))
            return QStringLiteral("Cannot write ") + relative + QStringLiteral(": ") + *problem;
    }
    return std::nullopt;
}

void PairedExtensionFolder::refreshInBackground(const BridgePairing &pairing)
{
    const QString shipped = shippedFolder();
    const QString target = defaultFolder();
    QFuture<void> done = QtConcurrent::run([shipped, target, pairing] {
        if (const std::optional<QString> problem = refresh(shipped, target, pairing))
            KLOG_ERROR(Browser, QStringLiteral("[BROWSER] Cannot update the browser extension's copy: ") + *problem);
        else
            KLOG_INFO(Browser, QStringLiteral("[BROWSER] Browser extension ready to load from ") + target);
    });
    Q_UNUSED(done);
}
