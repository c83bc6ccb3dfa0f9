#pragma once

#include "API/Backend/BackendError.h"
#include "Foundation/Logging/Logger.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

// What the per-user routes of the account service share: the one way the
// failures their route families judged are logged, the one way their
// completions reach the caller, and the small text helpers for reply bodies.
// The requests themselves go through the backend's request core (UserRoutes,
// UserDataRoutes, TaskRoutes, ActivityRoutes). Never instantiated.
class PerUserRoute
{
public:
    PerUserRoute() = delete;

    // How a route words the failures of its request in the log.
    struct FailureLines
    {
        Logger::Category category;
        QString noToken;         // no one is signed in
        QString invalidURL;      // the URL could not be made; empty: not logged
        QString transportPrefix; // followed by the error's description
        QString invalidResponse; // a write was answered by no HTTP server
    };

    // Logs the line `lines` gives for a failure that sent nothing or got no
    // usable reply (no token, no URL, no reply, no HTTP reply). A refused or
    // undecodable reply is worded by the route itself.
    static void logFailure(const BackendError &error, const FailureLines &lines);

    // Whether `work` ended without throwing BackendError, which its route has
    // logged already; anything else it throws passes on.
    static QCoro::Task<bool> succeeded(QCoro::Task<> work);

    // Runs `call` from the main thread's event loop, never inside the
    // caller's stack. Calls queued from one thread run in the order queued.
    static void onMainThread(std::function<void()> call);

    // The body as text when it is valid UTF-8; the empty body is the empty text.
    static std::optional<QString> utf8Text(const QByteArray &body);

    // Compact JSON with every "/" written as "\/" (the same character in
    // JSON), the form in which the settings screens show and send these values.
    static QByteArray compactJson(const QJsonObject &object);

    // "true" or "false", as the routes log their outcome.
    static QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

    // A deliverer for complete() that passes the value on to `completion`
    // when the caller gave one.
    template<typename Completion>
    static auto callback(Completion completion)
    {
        return [completion = std::move(completion)](const auto &value) {
            if (completion)
                completion(value);
        };
    }

    // Waits for one route's work and hands its value to `deliver` on the main
    // thread, exactly once. The work logs its expected failures and throws
    // them as BackendError, which gives `failure`; so does anything else it
    // throws, after a line of its own.
    template<typename T, typename Deliver>
    static QCoro::Task<> complete(QCoro::Task<T> work, T failure, Deliver deliver)
    {
        T value = std::move(failure);
        try {
            value = co_await work;
        } catch (const BackendError &) {
            // Logged by the route in its own words.
        } catch (const std::exception &error) {
            KLOG_ERROR(Database, QStringLiteral("Unexpected failure of a per-user route: ")
                                     + QString::fromUtf8(error.what()));
        }
        onMainThread([deliver = std::move(deliver), value = std::move(value)] { deliver(value); });
    }
};
