#include "MachineCommands/PairedExtensionFolder.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "MachineCommands/PrivateFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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

// config.js with the secret in place of the shipped empty one: the one line
// `export const PAIRING_SECRET = '<lower-case hex>';`, found by hand (a
// regular expression would bring its compiler into memory for this alone).
std::optional<QByteArray> pairedConfig(const QByteArray &shipped, const BridgePairing &pairing)
{
    static const QString head = QStringLiteral("export const PAIRING_SECRET = '");
    QString text = QString::fromUtf8(shipped);
    qsizetype secretAt = -1;
    qsizetype secretEnd = -1;
    for (qsizetype at = text.indexOf(head); at >= 0; at = text.indexOf(head, at + 1)) {
        qsizetype end = at + head.size();
        while (end < text.size() && ((text[end] >= u'0' && text[end] <= u'9') || (text[end] >= u'a' && text[end] <= u'f')))
            ++end;
        if (!QStringView(text).mid(end).startsWith(u"';"))
            continue;
        if (secretAt >= 0)
            return std::nullopt; // more than one
        secretAt = at + head.size();
        secretEnd = end;
    }
    if (secretAt < 0)
        return std::nullopt;
    text.replace(secretAt, secretEnd - secretAt, QString::fromLatin1(pairing.secretText()));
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
