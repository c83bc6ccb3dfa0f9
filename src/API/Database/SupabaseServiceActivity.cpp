// The account service's side of the activity log: who is signed in, and
// filing one activity record.

#include "API/Database/SupabaseService.h"

#include "API/Database/ActivityRoutes.h"
#include "API/Database/UserActivityData.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Services/SupabaseClient.h"

using namespace Qt::StringLiterals;

namespace {

// The backend tells records filed this way from those of its own activity tracking.
const QString kLegacyDescription = u"Activity logged from legacy system"_s;

} // namespace

QCoro::Task<std::optional<QString>> SupabaseService::getCurrentUserId()
{
    std::optional<AuthSession> session;
    try {
        session = SupabaseClient::shared().client().auth().currentSession();
    } catch (const KestrinError &) {
        // An unusable project configuration has no session either; the
        // client has logged why.
    }
    if (!session) {
        KLOG_WARNING(Auth, u"No active session found"_s);
        co_return std::nullopt;
    }
    co_return session->userId.toLower();
}

QCoro::Task<> SupabaseService::insertUserActivity(UserActivityData activity)
{
    KLOG_INFO(API, u"Inserting user activity"_s);
    try {
        QJsonObject metadata = activity.activityMetadata();
        co_await ActivityRoutes::logActivity(activity.type, kLegacyDescription, std::move(metadata));
    } catch (const KestrinError &error) {
        KLOG_ERROR(API, u"Failed to insert user activity via backend API: "_s + error.description());
        throw;
    }
    // The reply is not looked into: the backend took the record.
    KLOG_INFO(API, u"User activity inserted successfully via backend API"_s);
}
