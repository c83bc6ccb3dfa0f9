#pragma once

#include "API/Database/SupabaseService.h"
#include "KestrinShared/API/BackendClient.h"
#include "MachineCommands/CommandResult.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

// Tells the backend how a machine command ended: one POST to
// "/run-command-result", after uploading the result's screenshot, if any,
// to the document storage. One attempt each; failures are logged, never
// thrown, and never retried.
class ResponseManager
{
public:
    // Tokens come from `account`; `backendClient` made without a base URL
    // follows the configured backend.
    explicit ResponseManager(SupabaseService &account = SupabaseService::shared(),
                             BackendClient backendClient = BackendClient());
    // The same, with a null `account` standing for the program's own.
    explicit ResponseManager(SupabaseService *account, BackendClient backendClient = BackendClient());

    // Completes once the report has been answered or has failed. Never throws.
    QCoro::Task<> sendCommandResult(QString command, CommandResult result, QString chatId) const;

private:
    // Uploads the PNG data URL found in `dataUrl` (which may be a whole JSON
    // text holding one); the stored picture's document id and URL, or nothing
    // after a logged failure.
    QCoro::Task<std::optional<std::pair<QString, QString>>> uploadScreenshot(QString dataUrl) const;

    QCoro::Task<> postReport(QByteArray body) const;

    SupabaseService &m_account;
    const BackendClient m_backendClient;
};
