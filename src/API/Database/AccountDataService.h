#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class AccessTokenProvider;
class MemoryItem;

// The signed-in user's memories, preferences and feedback (UserDataRoutes)
// with the token of one account service. Reads judge only the reply's own
// "success" flag; writes judge only the HTTP status and read a refused
// reply's body only for the log. Each runs in its caller's coroutine, logs a
// failure in the route's own words and then throws it as BackendError (see
// AccountProfileService). The account service (SupabaseService::userData)
// owns one; its completion forms are thin wrappers over these.
class AccountDataService
{
public:
    explicit AccountDataService(AccessTokenProvider &tokens);

    // The memories in the backend's order; nothing when the reply says it failed.
    QCoro::Task<std::optional<QList<MemoryItem>>> fetchMemories();
    QCoro::Task<> updateMemory(QString memoryId, QString content);
    QCoro::Task<> deleteMemory(QString memoryId);
    // The preferences object as compact JSON text ("{}" when there are none);
    // the empty text when the reply says it failed.
    QCoro::Task<QString> fetchPreferences();
    // `content` is the JSON text of the preferences object (empty: none);
    // text that is no JSON object or list fails (EncodingFailed) without
    // sending anything.
    QCoro::Task<> updatePreferences(QString content);
    QCoro::Task<> submitFeedback(QString feedback);

private:
    AccessTokenProvider &m_tokens;
};
