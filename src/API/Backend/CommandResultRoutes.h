#pragma once

#include "API/Backend/BackendRoutes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// The report of a machine command's end: POST "/run-command-result". Its
// screenshot goes up through MessageRoutes::sendDocumentData.
class CommandResultRoutes : public BackendRoutes
{
public:
    CommandResultRoutes() = delete;

    // Sends the JSON `body` on `baseURL`, once, with `policy`'s time-out and
    // token; the reply's body is never read. Succeeds on status 200 alone.
    // Every failure is a BackendError: InvalidURL (nothing sent), NetworkError
    // (no reply; the transport's error is its cause), InvalidResponse
    // (answered by no HTTP server) or HttpError (any other status; its text).
    static QCoro::Task<> postCommandResult(QByteArray body, RequestPolicy policy,
                                           QString baseURL = BackendRoutes::baseURL());

    // One attempt, 10 s for request and transfer, with the account's token
    // when there is one.
    static RequestPolicy reportPolicy(AccessTokenProvider *tokens);
};
