#pragma once

#include "API/Database/SupabaseService.h"
#include "MachineCommands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

// Tells the backend how a machine command ended: one POST to
// "/run-command-result" (CommandResultRoutes), after uploading the result's
// screenshot, if any, through the upload route (MessageRoutes). One attempt
// each, 10 s; failures are logged, never thrown, and never retried.
class ResponseManager
{
public:
    // Tokens come from `account`; the reports go to `baseURL`, or to the
    // configured backend without one.
    explicit ResponseManager(SupabaseService &account = SupabaseService::shared(),
                             std::optional<QString> baseURL = std::nullopt);
    // The same, with a null `account` standing for the program's own.
    explicit ResponseManager(SupabaseService *account, std::optional<QString> baseURL = std::nullopt);

    // Completes once the report has been answered or has failed. Never throws.
    QCoro::Task<> sendCommandResult(QString command, CommandResult result, QString chatId) const;

private:
    // Uploads the PNG data URL found in `dataUrl` (which may be a whole JSON
    // text holding one); the stored picture's document id and URL, or nothing
    // after a logged failure.
    QCoro::Task<std::optional<std::pair<QString, QString>>> uploadScreenshot(QString dataUrl) const;

    QCoro::Task<> postReport(QByteArray body) const;

    QString baseURL() const;

    SupabaseService &m_account;
    const std::optional<QString> m_baseURL;
};
