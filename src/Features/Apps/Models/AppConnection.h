#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Connecting an app through its OAuth page and removing a connection, as
// both the tile and the detail page do it; each reports the outcome its own
// way. The backend's link is opened only when it is an http or https
// address with a host, and the app is recorded as awaiting its OAuth return
// only once a browser took the link.
class AppConnection
{
public:
    AppConnection() = delete;

    enum class StartOutcome {
        opened,        // the browser has the link; the app awaits its return
        invalidLink,   // the backend's text is no web address
        requestFailed, // the link request failed, or no browser took the link
    };

    struct StartResult
    {
        StartOutcome outcome = StartOutcome::requestFailed;
        // Why, for requestFailed.
        QString failure;
    };

    struct RemoveResult
    {
        // The backend's answer; nothing when the request failed.
        std::optional<bool> success;
        QString failure;
    };

    static inline const QString noBrowserFailure = QStringLiteral("No browser could open the connection link");

    // An http or https URL with a host.
    static bool isOpenableLink(const QString &text);

    // Asks the backend for the app's connection link and opens it in the
    // browser; on success `appName` becomes the pending OAuth app.
    static QCoro::Task<StartResult> start(QString appId, QString appName);
    static QCoro::Task<RemoveResult> remove(QString appId);
};
