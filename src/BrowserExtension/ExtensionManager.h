#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class BrowserLauncher;
class BrowserServer;

// Puts the companion browser extension where the user can load it: a copy
// named "Kestrin-Extension" in the Downloads folder, shown in the file
// manager, and the browser's extensions page opened. The copy is taken from
// this user's own copy of the extension (the one carrying the bridge's
// pairing secret), brought up to date from the shipped files first.
//
// Every member runs synchronously on the caller's thread (the main thread);
// failures are logged in the BROWSER category and, for the copy, told by the
// missing path.
class ExtensionManager : public QObject
{
    Q_OBJECT

public:
    static constexpr char extensionFolderName[] = "Kestrin-Extension";

    // The shell's manager; without the shell, one made on first use, on
    // BrowserServer::shared() and the extension folders of this user.
    static ExtensionManager &shared();

    // `shippedFolder` holds the extension as shipped; `pairedFolder` is this
    // user's copy of it, refreshed from the shipped one with `server`'s
    // pairing secret before each copy. The browser is started by the
    // launcher BrowserLauncherFactory picks.
    ExtensionManager(BrowserServer &server, QString shippedFolder, QString pairedFolder, QObject *parent = nullptr);
    // The same, starting the browser through `launcher`.
    ExtensionManager(BrowserServer &server, QString shippedFolder, QString pairedFolder,
                     std::unique_ptr<BrowserLauncher> launcher, QObject *parent = nullptr);
    ~ExtensionManager() override;
    // The user's Downloads folder when it exists.
    static std::optional<QString> downloadsFolder();

    // Copies the extension to "<Downloads>/Kestrin-Extension", replacing an
    // earlier copy; the copy's path, or nothing when it failed (an earlier
    // copy is then left as it was, and copyFailure() tells why).
    std::optional<QString> downloadExtensionToDownloads();
    // Why the last copy failed; nothing after a copy that worked.
    std::optional<QString> copyFailure() const { return m_copyFailure; }
    // Selects the copy in the file manager, or opens the Downloads folder
    // when no file manager answers or what stands there is not the copy
    // this manager wrote (none yet, or since replaced by something else):
    // the user is never pointed at a folder the program did not write.
    void revealExtensionInDownloads() const;
    // Starts Chrome (or Chromium) on its extensions page; false (and logged)
    // when no browser could be opened.
    bool openChromeExtensions() const;
    bool isExtensionInDownloads() const;
    // The extension polls the bridge at this moment.
    bool isExtensionConnected() const;
    // The copy's path when there is one.
    std::optional<QString> getExtensionPath() const;

    // Replaces the pairing secret kept in `secretFolder` with a fresh one:
    // the bridge accepts only the new one from now on, this user's copy of
    // the extension gets it, and so does the copy in Downloads when it
    // carried the old one (a copy of ours). The browser picks it up when the
    // extension is reloaded. False (and logged) when no new secret could be
    // kept; nothing changes then.
    bool renewPairing(const QString &secretFolder);

Q_SIGNALS:
    // Follows the bridge's extensionConnectionChanged().
    void extensionConnectionChanged(bool connected);

private:
    // The entry a copy of ours became, told apart from anything put in its
    // place later.
    struct WrittenCopy
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const WrittenCopy &) const = default;
    };
    std::optional<QString> failCopy(const QString &reason);

    BrowserServer &m_server;
    QString m_shippedFolder;
    QString m_pairedFolder;
    std::unique_ptr<BrowserLauncher> m_launcher;
    std::optional<WrittenCopy> m_writtenCopy;
    std::optional<QString> m_copyFailure;
};
