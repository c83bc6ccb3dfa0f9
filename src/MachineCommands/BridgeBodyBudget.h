#pragma once

#include <QtGlobal>

#include <memory>

// How many request-body bytes the bridge's connections may hold in memory
// together. A connection counts its body's bytes as they arrive (never what
// the request merely declares) and gives them back when its reservation
// ends. Used on one thread only.
class BridgeBodyBudget : public std::enable_shared_from_this<BridgeBodyBudget>
{
public:
    // Holds reserved bytes for as long as it lives.
    class Reservation
    {
    public:
        ~Reservation();
        Reservation(const Reservation &) = delete;
        Reservation &operator=(const Reservation &) = delete;

        // Holds `bytes` in all, more or fewer than before; false, holding
        // what it held, when the budget cannot give that much.
        bool growTo(qint64 bytes);
        qint64 bytes() const { return m_bytes; }

    private:
        friend class BridgeBodyBudget;
        Reservation(std::shared_ptr<BridgeBodyBudget> budget, qint64 bytes);

        std::shared_ptr<BridgeBodyBudget> m_budget;
        qint64 m_bytes;
    };

    explicit BridgeBodyBudget(qint64 limitBytes);

    // A reservation of `bytes`, or none when the bodies already held and
    // these together would go over the limit.
    std::unique_ptr<Reservation> reserve(qint64 bytes);
    qint64 reservedBytes() const { return m_reserved; }

private:
    qint64 m_limit;
    qint64 m_reserved = 0;
};
