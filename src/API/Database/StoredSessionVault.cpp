/*
 * Keeps one Supabase session per project across runs, trying a Keyring first and a private JSON
 * file second. Each entry pairs the normalized project key with the session's JSON, so load can
 * refuse an entry kept for another project. keep only queues the newest entry; writeQueued drains
 * the queue one write at a time and then emits writesSettled, which settled waits on. Every
 * keyring reply passes through noted, which turns the keyring off for the rest of the run once it
 * reports Unavailable.
 */
#include "API/Database/StoredSessionVault.h"

#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Keyring/KeyringFactory.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <utility>

namespace {

constexpr auto keyringService = "app.kestrin.Kestrin";
// The file has one name for every project: the project stored inside it decides whether load hands
// it out, and a keep for another project overwrites it.
constexpr auto fileName = "supabase-session.json";

// One project, one name: a trailing "/" or a query does not make another.
QString projectKey(const QUrl &projectUrl)
{
    QUrl normalized = projectUrl.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = normalized.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    normalized.setPath(path, QUrl::TolerantMode);
    return normalized.toString(QUrl::FullyEncoded);
}

QString keyringKey(const QString &project)
{
    return QStringLiteral("supabase-session ") + project;
}

QByteArray encodeEntry(const QString &project, const AuthSession &session)
{
    const QJsonObject entry{{QStringLiteral("project"), project}, {QStringLiteral("session"), session.toJson()}};
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

std::optional<AuthSession> decodeEntry(const QByteArray &text, const QString &project)
{
    // Unparseable or non-object text yields an empty object, and the emptiness check below then
    // picks the unreadable warning over the other-project one.
    const QJsonObject entry = QJsonDocument::fromJson(text).object();
    if (entry.value(QLatin1StringView("project")).toString() != project) {
        if (!entry.isEmpty())
            KLOG_INFO(Auth, QStringLiteral("The kept session belongs to another Supabase project; not restoring it"));
        else
            KLOG_WARNING(Auth, QStringLiteral("The kept session cannot be read; not restoring it"));
        return std::nullopt;
    }
    try {
        // A KestrinError from fromJson is logged by its description, not by the entry's text, and
        // becomes an empty result.
        return AuthSession::fromJson(entry.value(QLatin1StringView("session")));
    } catch (const KestrinError &error) {
        KLOG_WARNING(Auth, QStringLiteral("The kept session cannot be read (%1); not restoring it").arg(error.description()));
    }
    return std::nullopt;
}

} // namespace

StoredSessionVault::Options StoredSessionVault::defaultOptions()
{
    Options options;
    // KESTRIN_SESSION_STORE=file keeps the session in the file alone, for
    // desktops without a usable keyring and for runs that must not touch it.
    options.useKeyring = !QStandardPaths::isTestModeEnabled()
                         && qEnvironmentVariable("KESTRIN_SESSION_STORE") != QLatin1StringView("file");
    return options;
}

// Delegates to the other constructor, asking KeyringFactory for a keyring only when the options
// want one.
StoredSessionVault::StoredSessionVault(Options options, QObject *parent)
    : StoredSessionVault(options,
                         options.useKeyring ? KeyringFactory::create(QString::fromLatin1(keyringService)) : nullptr,
                         parent)
{
}

StoredSessionVault::StoredSessionVault(Options options, std::unique_ptr<Keyring> keyring, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_keyring(std::move(keyring))
    , m_keyringUsable(m_options.useKeyring && m_keyring)
{
}

StoredSessionVault::~StoredSessionVault() = default;

QString StoredSessionVault::filePath() const
{
    const QString folder = m_options.folder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                               : m_options.folder;
    return QDir(folder).filePath(QString::fromLatin1(fileName));
}

QCoro::Task<std::optional<AuthSession>> StoredSessionVault::load(QUrl projectUrl)
{
    const QString project = projectKey(projectUrl);
    if (m_keyringUsable) {
        QCoro::Task<Keyring::Result> reading = m_keyring->read(keyringKey(project));
        const Keyring::Result read = noted(co_await std::move(reading));
        // Done decodes the keyring entry and returns without looking at the file; every other
        // outcome falls through to the file.
        if (read.outcome == Keyring::Outcome::Done)
            co_return decodeEntry(read.text.toUtf8(), project);
        if (read.outcome == Keyring::Outcome::Refused)
            KLOG_WARNING(Auth, QStringLiteral("The system keyring refused to hand out the kept session"));
    }
    // Also where a keyring exists now but did not when the session was kept.
    const std::optional<QString> text = readFile();
    if (!text)
        co_return std::nullopt;
    co_return decodeEntry(text->toUtf8(), project);
}

void StoredSessionVault::keep(const QUrl &projectUrl, const std::optional<AuthSession> &session)
{
    // A newer request replaces any still-queued one, so only the latest session of a burst is
    // written; the write already running finishes first.
    m_queued = Entry{projectKey(projectUrl), session};
    if (!m_writing)
        writeQueued();
}

QCoro::Task<> StoredSessionVault::settled()
{
    // Completes at once when no write is running; otherwise it waits for the signal the drain loop
    // emits once its queue is empty.
    if (m_writing)
        co_await qCoro(this, &StoredSessionVault::writesSettled);
}

QCoro::Task<> StoredSessionVault::writeQueued()
{
    m_writing = true;
    while (m_queued) {
        // The entry is taken out of the queue before the await, so a keep made during the write
        // lands in m_queued and is written on the next turn.
        Entry entry = std::move(*m_queued);
        m_queued.reset();
        co_await write(std::move(entry));
    }
    m_writing = false;
    Q_EMIT writesSettled();
}

QCoro::Task<> StoredSessionVault::write(Entry entry)
{
    const QString key = keyringKey(entry.project);
    // An empty session means forget: the file is removed whatever the keyring answered about its
    // own entry.
    if (!entry.session) {
        if (m_keyringUsable) {
            QCoro::Task<Keyring::Result> removing = m_keyring->remove(key);
            noted(co_await std::move(removing));
        }
        removeFile();
        co_return;
    }

    const QByteArray contents = encodeEntry(entry.project, *entry.session);
    if (m_keyringUsable) {
        QCoro::Task<Keyring::Result> writing = m_keyring->write(key, QString::fromUtf8(contents));
        const Keyring::Result written = noted(co_await std::move(writing));
        if (written.outcome != Keyring::Outcome::Unavailable) {
            // The keyring holds it now (or the user said no): an older copy
            // in the file must not outlive it.
            removeFile();
            if (written.outcome == Keyring::Outcome::Refused)
                KLOG_WARNING(Auth, QStringLiteral("The system keyring refused to keep the session; "
                                                  "sign-in will be asked for again at the next start"));
            co_return;
        }
    }
    // Reached when the keyring is off or answered Unavailable; the file then holds the entry.
    if (!writeFile(contents))
        KLOG_WARNING(Auth, QStringLiteral("The session could not be kept in %1").arg(filePath()));
}

Keyring::Result StoredSessionVault::noted(Keyring::Result result)
{
    // Asked once per run: without a keyring service every later call would fail the same way.
    if (result.outcome == Keyring::Outcome::Unavailable && std::exchange(m_keyringUsable, false))
        KLOG_INFO(Auth, QStringLiteral("No system keyring is available (%1); the session is kept in a private file")
                            .arg(result.text));
    return result;
}

std::optional<QString> StoredSessionVault::readFile() const
{
    QFile file(filePath());
    // A missing file simply means no session and logs nothing; a file that cannot be opened is
    // warned about.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        KLOG_WARNING(Auth, QStringLiteral("The kept session file cannot be read: %1").arg(file.errorString()));
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

bool StoredSessionVault::writeFile(const QByteArray &contents) const
{
    const QString path = filePath();
    // The data folder may not exist yet on a first run, so it is created first.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and renames it over the old one only on commit, so a
    // failed write leaves the earlier copy whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed while the new file is still empty, so no byte of the session
    // is ever readable by anyone else; the rename keeps the mode.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    file.write(contents);
    return file.commit();
}

void StoredSessionVault::removeFile() const
{
    // A missing file is not an error here; the result of remove is ignored.
    QFile::remove(filePath());
}
