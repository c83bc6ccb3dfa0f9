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

    // Sends the JSON `body` on `baseURL` with `policy`; throws
    // BackendError::invalidURL when that is no URL, else what `send` throws.
    static QCoro::Task<HttpResponse> postCommandResult(QByteArray body, RequestPolicy policy,
                                                       QString baseURL = BackendRoutes::baseURL());

    // One attempt, 10 s for request and transfer, the reply handed back as it
    // is, with the account's token when there is one.
    static RequestPolicy reportPolicy(AccessTokenProvider *tokens);
};
