#pragma once

#include <QString>

#include <optional>

// Which app awaits the return from its OAuth page in the browser, kept in
// the user defaults so it survives a restart. Starting a connection records
// the app's name; the return consumes it; removing that app's connection
// clears it. "pending_connection_id" is never written, only removed together
// with the name.
class PendingOAuthApp
{
public:
    PendingOAuthApp() = delete;

    static inline const QString appKey = QStringLiteral("pending_oauth_app");
    static inline const QString connectionIdKey = QStringLiteral("pending_connection_id");

    static std::optional<QString> current();
    static void record(const QString &appName);
    // Removes both keys: the name, then the connection id.
    static void clear();
    // clear() when the recorded name is exactly `appName`.
    static void clearIfFor(const QString &appName);
};
