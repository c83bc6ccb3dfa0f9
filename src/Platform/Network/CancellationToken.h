#pragma once

#include <QObject>

#include <memory>

// Lets the caller of an asynchronous operation call it off. The operation
// holds a token and watches it where it waits; the caller keeps the source.
class CancellationState : public QObject
{
    Q_OBJECT

public:
    bool isCancelled() const { return m_cancelled; }
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

class CancellationToken
{
public:
    // A token that is never cancelled.
    CancellationToken() = default;

    bool isCancelled() const { return m_state && m_state->isCancelled(); }
    // The object whose `cancelled` signal fires, or null for a token that never fires.
    CancellationState *state() const { return m_state.get(); }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<CancellationState> state)
        : m_state(std::move(state))
    {
    }

    std::shared_ptr<CancellationState> m_state;
};

class CancellationSource
{
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(m_state); }
    void cancel() { m_state->cancel(); }

private:
    std::shared_ptr<CancellationState> m_state;
};
