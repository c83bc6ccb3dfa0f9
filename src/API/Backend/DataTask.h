#pragma once

#include "Platform/Network/HttpRequest.h"
#include "Platform/Network/HttpResponse.h"
#include "Platform/Network/UrlSession.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// One request with its own session, created suspended: nothing is sent
// until `resume()`. The completion gets the body and reply, or the error,
// from the event loop of the thread that resumed it.
class DataTask
{
public:
    using Completion = std::function<void(const std::optional<QByteArray> &data,
                                          const std::optional<HttpResponse> &response, std::exception_ptr error)>;

    DataTask(UrlSession session, HttpRequest request, Completion completion);

    const HttpRequest &request() const noexcept { return m_state->request; }
    const UrlSession &session() const noexcept { return m_state->session; }

    // Starts the request; later calls do nothing.
    void resume();

private:
    struct State
    {
        UrlSession session;
        HttpRequest request;
        Completion completion;
        bool started = false;
    };

    static QCoro::Task<> run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
