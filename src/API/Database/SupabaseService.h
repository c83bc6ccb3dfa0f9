#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// The account service: owns the signed-in session and hands its access
// token to every caller that builds a backend request.
class SupabaseService : public QObject
{
    Q_OBJECT

public:
    static SupabaseService &shared();

    // The access token of the signed-in session, or nothing.
    QCoro::Task<std::optional<QString>> getAccessTokenAsync();

    // Blocking form for callers off the main thread; never call it on the main thread.
    std::optional<QString> getAccessToken();

private:
    explicit SupabaseService(QObject *parent = nullptr);
};
