#include "BackendTestServer.h"

#include "TestSessions.h"

#include "API/Database/SupabaseService.h"

#include <QUrl>

bool BackendTestServer::start()
{
    if (!m_backend.start())
        return false;
    // The request core reads its base URL once per process, so this comes before the first request.
    m_env.set("BACKEND_BASE_URL", baseUrl().toUtf8());
    m_env.set("SUPABASE_URL", baseUrl().toUtf8());
    m_env.set("SUPABASE_KEY", "anon-key");
    // As in the program, the requests take their token from the account service.
    SupabaseService::serveBackendRequests();
    signIn();
    return true;
}

void BackendTestServer::signIn(const QString &userId)
{
    m_token = TestSessions::signIn(QUrl(baseUrl()), userId);
}

void BackendTestServer::signOut()
{
    TestSessions::signOut(QUrl(baseUrl()));
    m_token.clear();
}
