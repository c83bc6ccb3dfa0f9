/*
 * Runs one request through a shared State. The constructor packs the session, request and
 * completion together, resume starts the coroutine only once, and run awaits the send and then
 * posts the outcome to the event loop.
 */
#include "API/Backend/DataTask.h"

#include <QTimer>

DataTask::DataTask(UrlSession session, HttpRequest request, Completion completion)
    : m_state(std::make_shared<State>(State{std::move(session), std::move(request), std::move(completion)}))
{
}

void DataTask::resume()
{
    if (m_state->started)
        return;
    m_state->started = true;
    run(m_state);
}

// State comes in by shared_ptr and is captured by the queued lambda, so it outlives the DataTask
// that started it.
QCoro::Task<> DataTask::run(std::shared_ptr<State> state)
{
    std::optional<HttpResponse> response;
    std::exception_ptr error;
    try {
        response = co_await state->session.send(state->request);
    } catch (...) {
        error = std::current_exception();
    }
    // Through the event loop, so the callback never runs inside resume().
    QTimer::singleShot(0, [state, response = std::move(response), error] {
        if (!state->completion)
            return;
        // With a reply, the completion gets its body and the reply, with a null error. Otherwise
        // both are empty and it gets the caught exception.
        if (response)
            state->completion(response->body, response, nullptr);
        else
            state->completion(std::nullopt, std::nullopt, error);
    });
}
