/*
 * Keeps the resolver installed at start in a mutex-guarded static and calls it each time the
 * shared provider is asked for.
 */
#include "KestrinShared/API/AccessTokenProvider.h"

#include <QMutex>

#include <utility>

namespace {

struct SharedProvider
{
    QMutex mutex;
    AccessTokenProvider::Resolver resolver;
};

SharedProvider &sharedProvider()
{
    static SharedProvider provider;
    return provider;
}

} // namespace

AccessTokenProvider *AccessTokenProvider::shared()
{
    Resolver resolver;
    {
        SharedProvider &provider = sharedProvider();
        const QMutexLocker lock(&provider.mutex);
        // The resolver is copied under the lock and called after the lock is released.
        // installShared() can swap it meanwhile, and a resolver that itself calls shared() does
        // not block on the non-recursive mutex.
        resolver = provider.resolver;
    }
    // Outside the lock: the first resolution makes the provider itself.
    return resolver ? &resolver() : nullptr;
}

std::optional<QString> AccessTokenProvider::sharedSignedInUserId()
{
    AccessTokenProvider *const provider = shared();
    return provider ? provider->signedInUserId() : std::nullopt;
}

void AccessTokenProvider::installShared(Resolver resolver)
{
    SharedProvider &provider = sharedProvider();
    const QMutexLocker lock(&provider.mutex);
    provider.resolver = std::move(resolver);
}
