/*
 * Serves a signed-in account from a FakeBackend. start registers a fixed answer for each route the
 * program asks for, built from BenchTasks, ChatHistoryFixture and literal JSON. It also sets a
 * refresh answer on the fake auth server and an empty-array fallback for any other route.
 * prepareHome writes a stored session for the account into a private home, and environment gives
 * the variables that point the program at that home and at the backend. Both use the backend's
 * base URL. pushLiveEvents then feeds alternating task and chat events into the open event streams
 * on a timer.
 */
#include "SignedInBackend.h"

#include "ChatHistoryFixture.h"
#include "BenchTasks.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "API/Database/StoredSessionVault.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Long enough for a day of manual checks without a refresh.
constexpr qint64 kSessionSeconds = 7 * 24 * 3600;

// Serializes arrays and objects compactly. Any other value goes through toObject, which yields an
// empty object, so it comes out as "{}".
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Wraps `count` tasks from BenchTasks under a "tasks" key. Only the first task gets chatId, so the
// chat routes registered in start belong to it. With a count of 0 the list is empty and no task
// carries the chat.
QByteArray tasksReply(int count)
{
    QJsonArray list;
    const QList<TaskItem> tasks = BenchTasks::makeTasks(count);
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        QJsonObject task = tasks.at(i).toJson();
        if (i == 0) // the long chat is the first task's
            task.insert(u"chat_id"_s, QString::fromLatin1(SignedInBackend::chatId));
        list.append(task);
    }
    return compact(QJsonObject{{u"tasks"_s, list}});
}

// A bare array of BenchTasks::ProjectsUsed projects, not wrapped in an object.
QByteArray projectsReply()
{
    QJsonArray list;
    for (int i = 0; i < BenchTasks::ProjectsUsed; ++i)
        list.append(BenchTasks::makeProject(i).toJson());
    return compact(list);
}

// The two flags become the profile's consent fields. The user id is the same one the stored
// session and the memberships route use.
QByteArray profileReply(bool allowsScreenRecording, bool allowsAudioRecording)
{
    return compact(QJsonObject{
        {u"success"_s, true},
        {u"profile"_s, QJsonObject{{u"user_id"_s, QString::fromLatin1(SignedInBackend::userId)},
                                   {u"name"_s, u"Ada Lovelace"_s},
                                   {u"username"_s, u"ada"_s},
                                   {u"allow_screen_recording"_s, allowsScreenRecording},
                                   {u"allow_audio_recording"_s, allowsAudioRecording}}}});
}

// A few apps, so that the "@" list has something to offer.
QByteArray appsReply()
{
    QJsonArray apps;
    for (const char *name : {"Gmail", "Google Calendar", "Slack", "Notion", "GitHub"}) {
        const QString display = QString::fromLatin1(name);
        // Turns a display name into an id, e.g. "Google Calendar" becomes "google-calendar" and
        // app_id "app-google-calendar".
        const QString id = display.toLower().replace(u' ', u'-');
        apps.append(QJsonObject{{u"app_id"_s, u"app-"_s + id},
                                {u"app_name"_s, id},
                                {u"display_name"_s, display},
                                {u"is_connected"_s, true}});
    }
    return QJsonDocument(QJsonObject{{u"apps"_s, apps}}).toJson(QJsonDocument::Compact);
}

QByteArray membersReply()
{
    // The first member is the signed-in userId as owner, so the account appears among its chat's
    // people next to a second member.
    QJsonArray members{QJsonObject{{u"user_id"_s, QString::fromLatin1(SignedInBackend::userId)},
                                   {u"role"_s, u"owner"_s},
                                   {u"created_at"_s, u"2026-01-02T03:04:05Z"_s},
                                   {u"name"_s, u"Ada Lovelace"_s},
                                   {u"email"_s, u"ada@example.com"_s}},
                       QJsonObject{{u"user_id"_s, u"user-grace"_s},
                                   {u"role"_s, u"member"_s},
                                   {u"created_at"_s, u"2026-01-02T03:04:05Z"_s},
                                   {u"name"_s, u"Grace Hopper"_s},
                                   {u"email"_s, u"grace@example.com"_s}}};
    return QJsonDocument(QJsonObject{{u"members"_s, members}}).toJson(QJsonDocument::Compact);
}

} // namespace

// Only stores the settings; no route exists until start.
SignedInBackend::SignedInBackend(int tasks, int chatEvents, bool allowsScreenRecording, bool allowsAudioRecording)
    : m_tasks(tasks)
    , m_chatEvents(chatEvents)
    , m_allowsScreenRecording(allowsScreenRecording)
    , m_allowsAudioRecording(allowsAudioRecording)
{
}

// Returns false only when the backend cannot start; otherwise it registers every route and returns
// true.
bool SignedInBackend::start()
{
    if (!m_backend.start())
        return false;
    using Reply = FakeBackend::Reply;
    // Any version check gets fixed version fields.
    m_backend.on("GET", u"/version"_s,
                 Reply::json(200, "{\"latestVersion\":\"0.0.1\",\"minimumVersion\":\"0.0.0\",\"buildNumber\":\"1\","
                                  "\"downloadURL\":\"\",\"releaseNotesURL\":\"\",\"filesize\":\"0\"}"));
    m_backend.on("GET", u"/users/profile"_s, Reply::json(200, profileReply(m_allowsScreenRecording, m_allowsAudioRecording)));
    m_backend.on("GET", u"/projects"_s, Reply::json(200, projectsReply()));
    m_backend.on("GET", u"/apps"_s, Reply::json(200, appsReply()));
    // The memberships path embeds userId, the same id the profile and the stored session carry.
    m_backend.on("GET", u"/tasks/user/"_s + QString::fromLatin1(userId) + u"/memberships"_s,
                 Reply::json(200, tasksReply(m_tasks)));
    // The first task's chat returns a history of m_chatEvents events.
    m_backend.on("GET", u"/chat/"_s + QString::fromLatin1(chatId) + u"/messages"_s,
                 Reply::json(200, ChatHistoryFixture::historyReply(m_chatEvents)));
    // What the chat screen asks of a chat, for trying it by hand: its people,
    // a message sent, a picture uploaded.
    m_backend.on("GET", u"/chat/"_s + QString::fromLatin1(chatId) + u"/members"_s, Reply::json(200, membersReply()));
    // A sent message is answered with the same chatId.
    m_backend.on("POST", u"/chat/"_s + QString::fromLatin1(chatId) + u"/messages"_s,
                 Reply::json(200, "{\"chat_id\":\""_ba + chatId + "\"}"));
    m_backend.on("POST", u"/storage/documents"_s,
                 Reply::json(200, R"({"success":true,"document_id":"D1","storage_path":"documents/D1.jpg",)"
                                  R"("document_url":"http://127.0.0.1:9/D1.jpg","mime_type":"image/jpeg"})"));
    // The stream opens with a comment line only; later events arrive through pushChunk from
    // pushLiveEvents.
    m_backend.on("GET", u"/sse/stream"_s, Reply::eventStream({": connected\n\n"}));
    // A meeting's context, its speakers told apart and its recordings kept,
    // for trying the recorders by hand.
    m_backend.on("GET", u"/meeting/current-context"_s,
                 Reply::json(200, R"({"has_meeting":true,"task_id":"task-bench","recording_subtask_id":"sub-bench",)"
                                  R"("meeting_title":"Bench meeting","participants":["Ada","Ben"]})"));
    m_backend.on("POST", u"/meeting/upload-for-diarization"_s,
                 Reply::json(200, R"({"success":true,"transcript_id":"tr-bench","full_text":"Hello.","audio_duration":4,)"
                                  R"("utterances":[{"speaker":"A","text":"Hello.","start":1200,"end":2500}]})"));
    m_backend.on("POST", u"/storage/recordings/upload"_s,
                 Reply::json(200, R"({"success":true,"recording_id":"rec-bench"})"));
    m_backend.on("POST", u"/meeting/completed"_s, Reply::json(200, "{}"));
    // The settings screens' reads and writes, for trying them by hand.
    m_backend.on("PATCH", u"/users/profile"_s, Reply::json(200, R"({"success":true})"));
    m_backend.on("GET", u"/users/memories"_s,
                 Reply::json(200, R"({"success":true,"memories":[{"memory_id":"m-1","content":"Prefers short summaries"},)"
                                  R"({"memory_id":"m-2","content":"Works on the Kestrin launch"},)"
                                  R"({"memory_id":"m-3","content":"Lives in Lisbon"}]})"));
    for (const char *id : {"m-1", "m-2", "m-3"}) {
        // Each of the three memories returned above can be edited or deleted.
        m_backend.on("PATCH", u"/users/memories/"_s + QString::fromLatin1(id), Reply::json(200, "{}"));
        m_backend.on("DELETE", u"/users/memories/"_s + QString::fromLatin1(id), Reply::json(200, "{}"));
    }
    m_backend.on("GET", u"/users/preferences"_s,
                 Reply::json(200, R"({"success":true,"preferences":{"theme":"dark","tone":"brief"}})"));
    m_backend.on("PUT", u"/users/preferences"_s, Reply::json(200, R"({"success":true})"));
    m_backend.on("PATCH", u"/users/permissions"_s, Reply::json(200, R"({"success":true})"));
    m_backend.on("POST", u"/feedback"_s, Reply::json(200, R"({"success":true})"));
    m_backend.on("POST", u"/storage/v1/object/kestrin/profiles/"_s + QString::fromLatin1(userId) + u".jpg"_s,
                 Reply::json(200, R"({"Key":"kestrin/profiles/x.jpg"})"));
    // Each request on standard error, so a session by hand shows what left the program.
    QObject::connect(&m_backend, &FakeBackend::requestReceived, &m_backend, [](const FakeBackend::Request &request) {
        // When a request carries a recording_mode part, its bytes are added in parentheses;
        // otherwise nothing is added. A GET with an empty body prints, for example, "GET /projects
        // 0 bytes".
        const QByteArray mode = request.part(u"recording_mode"_s).bytes;
        std::fprintf(stderr, "%s %s %lld bytes%s\n", request.method.constData(), qPrintable(request.path),
                     qlonglong(request.body.size()), mode.isEmpty() ? "" : (" (" + mode + ")").constData());
    });
    // A refresh is granted, so a session left over from an earlier day still starts signed in.
    m_auth.onRefresh(Reply::json(200, FakeAuthServer::sessionReply(TestSessions::jwtExpiringIn(kSessionSeconds),
                                                                   u"refresh-bench"_s, QString::fromLatin1(userId))));
    // Any route not registered above gets 200 with an empty array, not an error.
    m_backend.setFallback(Reply::json(200, "[]"));
    return true;
}

bool SignedInBackend::prepareHome(const QString &home) const
{
    const QDir folder(home);
    // Fails early if any of the four folders can't be made.
    for (const char *name : {"config", "data", "cache", "run"}) {
        if (!folder.mkpath(QString::fromLatin1(name)))
            return false;
    }
    // The runtime folder is owner-only (0700).
    QFile::setPermissions(folder.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Where the program keeps its session when no keyring answers.
    StoredSessionVault::Options options;
    options.folder = folder.filePath(u"data/Kestrin/Kestrin"_s);
    // With the keyring off, the vault writes the session as a file under the program's data
    // folder.
    options.useKeyring = false;
    StoredSessionVault vault(options);
    // Token and session both last kSessionSeconds, seven days, and the user id is replaced with
    // this account's.
    AuthSession session = TestSessions::sessionWithToken(TestSessions::jwtExpiringIn(kSessionSeconds), kSessionSeconds);
    session.userId = QString::fromLatin1(userId);
    // The session is keyed by the backend's base URL, the same URL that environment gives the
    // program.
    vault.keep(QUrl(baseUrl()), session);
    // keep finishes asynchronously, so this waits until the vault has settled before checking that
    // its file exists.
    waitForTask(vault.settled());
    return QFile::exists(vault.filePath());
}

QList<QPair<QString, QString>> SignedInBackend::environment(const QString &home) const
{
    // The XDG folders match the ones prepareHome creates under the same home.
    const QDir folder(home);
    return {
        {u"HOME"_s, folder.path()},
        {u"XDG_CONFIG_HOME"_s, folder.filePath(u"config"_s)},
        {u"XDG_DATA_HOME"_s, folder.filePath(u"data"_s)},
        {u"XDG_CACHE_HOME"_s, folder.filePath(u"cache"_s)},
        {u"XDG_RUNTIME_DIR"_s, folder.filePath(u"run"_s)},
        // No session bus: nothing reaches the user's keyring or desktop.
        {u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + folder.filePath(u"run/no-bus"_s)},
        {u"KESTRIN_SESSION_STORE"_s, u"file"_s},
        {u"BACKEND_BASE_URL"_s, baseUrl()},
        {u"SUPABASE_URL"_s, baseUrl()},
        {u"SUPABASE_KEY"_s, u"bench-anon-key"_s},
    };
}

void SignedInBackend::pushLiveEvents(int intervalSeconds)
{
    // Converts seconds to the timer's milliseconds, e.g. 5 becomes 5000.
    m_liveEvents.setInterval(intervalSeconds * 1000);
    QObject::connect(&m_liveEvents, &QTimer::timeout, &m_backend, [this] {
        // Numbers count from 1. Odd numbers are task updates and even numbers are chat messages,
        // so the two kinds alternate.
        const int number = ++m_liveEventsPushed;
        // Uses the first BenchTasks task's id, or "task-0" when the account has no tasks.
        const QString firstTask = m_tasks > 0 ? BenchTasks::makeTasks(1).constFirst().id() : u"task-0"_s;
        QJsonObject event;
        // Task status alternates between the two odd numbers: 1, 5, 9 give "in_progress", and 3, 7
        // give "not_started".
        if (number % 2 == 1) {
            event = {{u"topic"_s, u"user"_s},
                     {u"event_type"_s, u"task_update"_s},
                     {u"task_id"_s, firstTask},
                     {u"status"_s, number % 4 == 1 ? u"in_progress"_s : u"not_started"_s}};
        } else {
            event = {{u"topic"_s, u"chat:"_s + QString::fromLatin1(chatId)},
                     {u"event_type"_s, u"message"_s},
                     {u"text_content"_s, u"Live update number "_s + QString::number(number)},
                     {u"sender_id"_s, u"assistant_user_id"_s},
                     {u"message_id"_s, u"live-"_s + QString::number(number)}};
        }
        // Frames one server-sent event, e.g. "id: live-2\ndata: {...}\n\n"; the blank line ends
        // it.
        m_backend.pushChunk("id: live-" + QByteArray::number(number) + "\ndata: " + compact(event) + "\n\n");
    });
    // The first event goes out one interval after this call.
    m_liveEvents.start();
}
