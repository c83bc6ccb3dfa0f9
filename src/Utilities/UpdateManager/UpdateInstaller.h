#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Fetches a new release and hands it to the desktop, but only when its
// Ed25519 signature verifies against the release key from configuration
// ("UPDATE_PUBLIC_KEY", base64 of the raw 32-byte key). Without a key, or
// on any failure, it opens the download page in the browser instead.
//
// It never runs what it downloads: a verified file is stored without any
// execute permission and opened through the desktop's handler for its type
// (a package installer, say), which asks the user before anything happens.
class UpdateInstaller : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    enum class Outcome {
        installerOpened,    // the verified download went to the desktop's handler
        downloadPageOpened, // the browser shows the download link instead
        failed,             // nothing could be opened
    };

    using UrlHandler = std::function<bool(const QUrl &)>;

    struct Setup
    {
        // Opens links and files; the desktop's handler when empty.
        UrlHandler openUrl;
        // Where verified downloads are kept; "<cache>/updates" when empty.
        QString downloadFolder;
    };

    explicit UpdateInstaller(QObject *parent = nullptr);
    explicit UpdateInstaller(Setup setup, QObject *parent = nullptr);

    bool isBusy() const noexcept { return m_busy; }

    // Downloads `downloadURL`, checks it against `edSignature` (base64 of the
    // 64-byte signature) and opens it; a second call while one runs is
    // refused with `failed`. Never throws.
    QCoro::Task<Outcome> install(QUrl downloadURL, std::optional<QString> edSignature);

    // The configured release key, or nothing when it is missing or malformed.
    static std::optional<QByteArray> configuredPublicKey();

    // Whether `signature` is a valid Ed25519 signature of `data` under the
    // raw 32-byte `publicKey`.
    static bool verifySignature(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);

Q_SIGNALS:
    void isBusyChanged();

private:
    QCoro::Task<Outcome> downloadAndOpen(QUrl downloadURL, QByteArray signature, QByteArray publicKey);
    Outcome openDownloadPage(const QUrl &downloadURL) const;
    QString downloadFolder() const;
    void setBusy(bool busy);

    Setup m_setup;
    bool m_busy = false;
};
