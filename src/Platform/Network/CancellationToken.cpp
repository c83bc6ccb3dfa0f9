/*
 * Cancels once: the first call sets the flag and emits cancelled; later calls do nothing.
 */
#include "Platform/Network/CancellationToken.h"

void CancellationState::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

CancellationSource::CancellationSource()
    : m_state(std::make_shared<CancellationState>())
{
}
