/*
 * Keeps a running total of reserved bytes against a fixed limit. Each Reservation holds a shared
 * pointer to its budget, so the budget lives at least as long as the reservation, and the
 * reservation's destructor gives its bytes back.
 */
#include "MachineCommands/BridgeBodyBudget.h"

BridgeBodyBudget::Reservation::Reservation(std::shared_ptr<BridgeBodyBudget> budget, qint64 bytes)
    : m_budget(std::move(budget))
    , m_bytes(bytes)
{
}

BridgeBodyBudget::Reservation::~Reservation()
{
    m_budget->m_reserved -= m_bytes;
}

bool BridgeBodyBudget::Reservation::growTo(qint64 bytes)
{
    // For example, with a limit of 100, 70 reserved in total and 30 of them here, the others hold
    // 40: growTo(60) succeeds, while growTo(61) fails and changes nothing.
    const qint64 othersHold = m_budget->m_reserved - m_bytes;
    if (bytes < 0 || bytes > m_budget->m_limit - othersHold)
        return false;
    m_budget->m_reserved = othersHold + bytes;
    m_bytes = bytes;
    return true;
}

BridgeBodyBudget::BridgeBodyBudget(qint64 limitBytes)
    : m_limit(limitBytes)
{
}

std::unique_ptr<BridgeBodyBudget::Reservation> BridgeBodyBudget::reserve(qint64 bytes)
{
    if (bytes < 0 || bytes > m_limit - m_reserved)
        return nullptr;
    m_reserved += bytes;
    // shared_from_this requires that the budget is already owned by a std::shared_ptr.
    return std::unique_ptr<Reservation>(new Reservation(shared_from_this(), bytes));
}
