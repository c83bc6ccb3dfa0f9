// The memories, preferences and feedback routes of the account service in
// the completion forms the settings screens use, over AccountDataService.

#include "API/Database/SupabaseService.h"

#include "API/Database/AccountDataService.h"
#include "API/Database/MemoryItem.h"
#include "API/Database/PerUserRoute.h"
#include "Foundation/Logging/Logger.h"

using namespace Qt::StringLiterals;

void SupabaseService::fetchMemories(MemoriesCompletion completion)
{
    KLOG_DEBUG(Database, u"Starting memory fetch from backend API"_s);
    PerUserRoute::complete(m_userData->fetchMemories(), std::optional<QList<MemoryItem>>(),
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::updateMemory(const QString &memoryId, const QString &content, BoolCompletion completion)
{
    KLOG_INFO(Database, u"Updating memory with memory_id: "_s + memoryId);
    PerUserRoute::complete(PerUserRoute::succeeded(m_userData->updateMemory(memoryId, content)), false,
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::deleteMemory(const QString &memoryId, BoolCompletion completion)
{
    KLOG_INFO(Database, u"Deleting memory with memory_id: "_s + memoryId);
    PerUserRoute::complete(PerUserRoute::succeeded(m_userData->deleteMemory(memoryId)), false,
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::fetchPreferences(PreferencesCompletion completion)
{
    KLOG_DEBUG(Database, u"Starting preferences fetch from backend API"_s);
    PerUserRoute::complete(m_userData->fetchPreferences(), QString(), PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::updatePreferences(const QString &content, BoolCompletion completion)
{
    KLOG_INFO(Database, u"Updating preferences in backend (length: %1 chars)"_s.arg(content.size()));
    PerUserRoute::complete(PerUserRoute::succeeded(m_userData->updatePreferences(content)), false,
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::submitFeedback(const QString &feedback, BoolCompletion completion)
{
    KLOG_DEBUG(Database, u"Starting feedback submission"_s);
    PerUserRoute::complete(PerUserRoute::succeeded(m_userData->submitFeedback(feedback)), false,
                           PerUserRoute::callback(std::move(completion)));
}
