#pragma once

#include "Platform/Supabase/AuthSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace QKeychain {
class Job;
}

// Keeps the signed-in session between runs of the program: in the system
// keyring (Secret Service or KWallet, through QtKeychain), or, where no
// keyring service runs (CI, minimal desktops), in a JSON file in the user's
// data folder that only the user may read (mode 0600). It never uses
// QSettings and never logs what it keeps.
//
// One session per Supabase project: a session kept for another project is
// not handed out. Lives on the thread that made it, which must run an event
// loop; the keyring answers asynchronously.
class StoredSessionVault : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // The folder of the file copy; the user's data folder when empty.
        QString folder;
        // False keeps the session in the file alone.
        bool useKeyring = true;
    };

    // The keyring, with the user's data folder as the fallback. Under Qt's
    // test mode (QStandardPaths::setTestModeEnabled) a test process leaves
    // the user's keyring alone and writes only below Qt's test folders.
    static Options defaultOptions();

    explicit StoredSessionVault(Options options = defaultOptions(), QObject *parent = nullptr);

    // Where the file copy lives (it may not exist).
    QString filePath() const;

    // The session kept for `projectUrl`; empty when there is none, it belongs
    // to another project, or it cannot be read (logged, without its content).
    // Never throws.
    QCoro::Task<std::optional<AuthSession>> load(QUrl projectUrl);

    // Keeps `session` as the one of `projectUrl`, or forgets the kept one when
    // `session` is empty. Returns at once; writes run one at a time, and when
    // several are asked for while one runs, only the last is written.
    void keep(const QUrl &projectUrl, const std::optional<AuthSession> &session);

    // Completes once every write asked for so far has been done.
    QCoro::Task<> settled();

Q_SIGNALS:
    // The last write asked for is done.
    void writesSettled();

private:
    enum class KeyringOutcome { Done, NotFound, Unavailable, Refused };
    struct KeyringResult
    {
        KeyringOutcome outcome;
        QString text;
    };
    struct Entry
    {
        QString project;
        std::optional<AuthSession> session;
    };

    QCoro::Task<> writeQueued();
    QCoro::Task<> write(Entry entry);

    QCoro::Task<KeyringResult> readKeyring(QString key);
    QCoro::Task<KeyringResult> writeKeyring(QString key, QString text);
    QCoro::Task<KeyringResult> deleteKeyring(QString key);
    QCoro::Task<KeyringResult> finished(QKeychain::Job *job);
    // Classifies the job's error; gives up on the keyring for good when no service answers.
    KeyringResult outcomeOf(const QKeychain::Job &job, const QString &text = {});

    std::optional<QString> readFile() const;
    bool writeFile(const QByteArray &contents) const;
    void removeFile() const;

    Options m_options;
    bool m_keyringUsable;
    bool m_writing = false;
    std::optional<Entry> m_queued;
};
