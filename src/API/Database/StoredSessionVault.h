#pragma once

#include "Platform/Keyring/Keyring.h"
#include "Platform/Supabase/AuthSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// Keeps the signed-in session between runs of the program: in the system
// keyring (through the Keyring interface), or, where no keyring answers
// (CI, minimal desktops, a build without one), in a JSON file in the user's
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

    // With `useKeyring`, the keyring KeyringFactory picks.
    explicit StoredSessionVault(Options options = defaultOptions(), QObject *parent = nullptr);
    // With `useKeyring`, `keyring`.
    StoredSessionVault(Options options, std::unique_ptr<Keyring> keyring, QObject *parent = nullptr);
    ~StoredSessionVault() override;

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
    struct Entry
    {
        QString project;
        std::optional<AuthSession> session;
    };

    QCoro::Task<> writeQueued();
    QCoro::Task<> write(Entry entry);

    // Gives up on the keyring for good (and says so once) when it is unavailable.
    Keyring::Result noted(Keyring::Result result);

    std::optional<QString> readFile() const;
    bool writeFile(const QByteArray &contents) const;
    void removeFile() const;

    Options m_options;
    std::unique_ptr<Keyring> m_keyring;
    bool m_keyringUsable;
    bool m_writing = false;
    std::optional<Entry> m_queued;
};
