#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// A member kept in its wire form and decoded the first time it is read, then
// kept decoded. For members that many records carry and few readers look at
// (a history's tool arguments and step information), whose decoding fails
// soft: a value that does not decode reads as nothing, exactly as when it was
// decoded at once. Copies share the one decoding, so every reader sees the
// same value, and the first read may come from any thread.
template <typename T, typename Wire>
class DecodedOnFirstRead
{
public:
    using Decoder = std::optional<T> (*)(const Wire &);

    DecodedOnFirstRead() = default;
    // Already decoded (or nothing).
    DecodedOnFirstRead(std::optional<T> value) // NOLINT(google-explicit-constructor)
    {
        if (value)
            m_state = std::make_shared<State>(Wire(), nullptr, std::move(value));
    }
    DecodedOnFirstRead(Wire wire, Decoder decoder)
        : m_state(std::make_shared<State>(std::move(wire), decoder, std::nullopt))
    {
    }

    const std::optional<T> &get() const
    {
        if (!m_state)
            return none();
        if (m_state->decoder) {
            std::call_once(m_state->once, [state = m_state.get()] {
                state->value = state->decoder(state->wire);
                state->wire = Wire();
            });
        }
        return m_state->value;
    }

private:
    struct State
    {
        State(Wire wire, Decoder decoder, std::optional<T> value)
            : wire(std::move(wire))
            , decoder(decoder)
            , value(std::move(value))
        {
        }
        Wire wire;
        // Set only for a value still to decode; never changed afterwards.
        const Decoder decoder;
        std::once_flag once;
        std::optional<T> value;
    };

    static const std::optional<T> &none()
    {
        static const std::optional<T> nothing;
        return nothing;
    }

    std::shared_ptr<State> m_state;
};
