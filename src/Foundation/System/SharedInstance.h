#pragma once

#include <atomic>
#include <cassert>
#include <functional>
#include <memory>
#include <utility>

// The instance of a service that its `shared()` hands out while an owner
// holds it. The program's shell makes each service with what it needs and
// keeps it in an `Owner`, so the shell decides when it comes and goes;
// `shared()` only finds it. Where nothing owns one (a test of one piece),
// `shared()` falls back to an instance of its own.
template <typename T>
class SharedInstance
{
public:
    class Owner
    {
    public:
        // Owns `instance` from now on.
        explicit Owner(std::unique_ptr<T> instance)
            : m_instance(std::move(instance))
        {
            install();
        }

        // Makes the instance at its first use, for a service that costs
        // something to start and may never be needed.
        explicit Owner(std::function<std::unique_ptr<T>()> make)
            : m_make(std::move(make))
        {
            install();
        }

        ~Owner()
        {
            Owner *self = this;
            s_owner.compare_exchange_strong(self, nullptr);
        }

        Owner(const Owner &) = delete;
        Owner &operator=(const Owner &) = delete;

        T &get()
        {
            if (!m_instance)
                m_instance = m_make();
            return *m_instance;
        }

        T *ifMade() const { return m_instance.get(); }

    private:
        void install()
        {
            [[maybe_unused]] Owner *previous = s_owner.exchange(this);
            assert(!previous && "a service has one owner at a time");
        }

        std::function<std::unique_ptr<T>()> m_make;
        std::unique_ptr<T> m_instance;
    };

    // The owned instance, made now if it waited for its first use; null
    // while nothing owns one.
    static T *owned()
    {
        Owner *owner = s_owner.load();
        return owner ? &owner->get() : nullptr;
    }

    // The owned instance if it has been made.
    static T *ownedIfMade()
    {
        Owner *owner = s_owner.load();
        return owner ? owner->ifMade() : nullptr;
    }

private:
    static inline std::atomic<Owner *> s_owner = nullptr;
};
