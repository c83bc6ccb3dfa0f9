#include "API/Database/SupabaseService.h"

SupabaseService::SupabaseService(QObject *parent)
    : QObject(parent)
{
}

SupabaseService &SupabaseService::shared()
{
    static SupabaseService *instance = new SupabaseService;
    return *instance;
}

QCoro::Task<std::optional<QString>> SupabaseService::getAccessTokenAsync()
{
    co_return std::nullopt;
}

std::optional<QString> SupabaseService::getAccessToken()
{
    return std::nullopt;
}
