/*
 * Drives one AppState store against a fake backend's live event stream. init registers an
 * open-ended text/event-stream reply at /sse/stream and builds a store signed in through
 * SignedInAccount. Each test calls startStream, then pushes SSE frames with pushChunk and checks
 * the store's state, the NotificationCenter posts, its signals and its log lines. The list of
 * requests to /sse/stream records every connection the store opened, so its count shows when it
 * reconnected and each query shows the topics it asked for. cleanup drops the store before it
 * closes the backend's streams.
 */
#include "AppStateFixture.h"
#include "LogCapture.h"
#include "SignedInAccount.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Utilities/Notifications/NotificationCenter.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The store against a live event stream from the fake backend: the topics it
// asks for, and what the events it hears do to it.
namespace {

// Sends one SSE comment line, which a client ignores, and keeps the connection open, so each later
// pushChunk lands on the same stream.
FakeBackend::Reply openStream()
{
    FakeBackend::Reply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.chunks = {": connected\n\n"};
    reply.keepStreamOpen = true;
    return reply;
}

// Builds one SSE event: an optional "id:" line, then the JSON on a single "data:" line, then a
// blank line. The JSON must be compact, because indented JSON would spread over several lines and
// each would need its own "data:" prefix. For example, frame({{"a",1}}, "e1") gives "id: e1\ndata:
// {"a":1}\n\n".
QByteArray frame(const QJsonObject &data, const QByteArray &id = {})
{
    QByteArray text;
    if (!id.isEmpty())
        text += "id: " + id + "\n";
    return text + "data: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

// Fills in project, chat, source and the other optional fields, so a test can see whether anything
// besides the status moved.
TaskItem sampleTask(const QString &id)
{
    return TaskItem(id, u"owner-1"_s, u"Write report"_s, u"Quarterly"_s, u"2026-12-01T10:00:00Z"_s,
                    TaskItem::TaskStatus::notStarted, u"work"_s, QList<SubTask>{}, false, u"chat-9"_s, std::nullopt,
                    u"project-1"_s, u"agent"_s);
}

} // namespace

class AppStateStreamTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void followsTheUserTopicWithTheSessionToken();
    void reconnectsOnlyWhenTheTopicsChange();
    void registeringManyChatsAtOnceReconnectsOnce();
    void chatEventsReachTheTranscript();
    void taskStatusChangesOnlyTheStatus_data();
    void taskStatusChangesOnlyTheStatus();
    void createdTasksJoinTheTaskMap();
    void machineCommandsAreAnnounced();
    void stoppingForgetsTheStreamAndTheChats();

private:
    // One entry per connection the store opened since init cleared the list.
    QList<FakeBackend::Request> streamRequests() { return m_fixture.backend().requestsTo(u"/sse/stream"_s); }
    void startStream();

    AppStateFixture m_fixture;
    SignedInAccount m_account;
    // A fresh store for each test, made in init and destroyed in cleanup.
    std::unique_ptr<AppState> m_store;
};

void AppStateStreamTests::initTestCase()
{
    QVERIFY(m_fixture.start());
    QVERIFY(m_account.start());
}

void AppStateStreamTests::init()
{
    // The reply is registered before the store exists, and the request list is cleared, so each
    // test counts its connections from zero.
    m_fixture.backend().on("GET", u"/sse/stream"_s, openStream());
    m_fixture.backend().clearRequests();

    AppState::Services services;
    services.account = &m_account.service();
    m_store = m_fixture.makeStore(services);
}

void AppStateStreamTests::cleanup()
{
    // The store goes first, so no store is left to see its stream close.
    m_store.reset();
    m_fixture.backend().closeStreams();
}

void AppStateStreamTests::startStream()
{
    // Waits for exactly one request, which also holds when a chat was made active before the call,
    // because that first request already carries the chat topic.
    m_store->startSSEConnection(m_fixture.server().baseUrl());
    QTRY_COMPARE(streamRequests().size(), 1);
    QTest::qWait(50); // the stream is open once its first chunk arrived
}

void AppStateStreamTests::followsTheUserTopicWithTheSessionToken()
{
    startStream();
    const FakeBackend::Request request = streamRequests().first();
    // Before any chat is opened, the store asks only for the "user" topic, with the fixture
    // server's token as a bearer header.
    QCOMPARE(request.query, u"topics=user"_s);
    QCOMPARE(request.header("authorization"), "Bearer " + m_fixture.server().token().toUtf8());
    QCOMPARE(request.header("accept"), QByteArray("text/event-stream"));
}

void AppStateStreamTests::reconnectsOnlyWhenTheTopicsChange()
{
    startStream();
    // Opening a chat adds "chat:42" to the topics and forces a second connection.
    m_store->setActiveChat(u"42"_s);
    QTRY_COMPARE(streamRequests().size(), 2);
    QCOMPARE(streamRequests().last().query, u"topics=chat:42&topics=user"_s);

    // Opening the same chat again, or a second start, changes no topic.
    m_store->setActiveChat(u"42"_s);
    m_store->startSSEConnection(m_fixture.server().baseUrl());
    // Gives any needless reconnect time to show up before the count is checked.
    QTest::qWait(300);
    QCOMPARE(streamRequests().size(), 2);

    m_store->registerKnownChat(u"7"_s);
    // In the expected queries the chat topics come before "user", with chat:42 ahead of chat:7.
    QTRY_COMPARE(streamRequests().size(), 3);
    QCOMPARE(streamRequests().last().query, u"topics=chat:42&topics=chat:7&topics=user"_s);
}

void AppStateStreamTests::registeringManyChatsAtOnceReconnectsOnce()
{
    startStream();
    // A task list registers the chats of all its tasks in one go.
    const QStringList chats{u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s};
    // Five registrations back to back must still give only one new connection.
    for (const QString &chat : chats)
        m_store->registerKnownChat(chat);
    QTRY_COMPARE(streamRequests().size(), 2);
    // Waits longer, so a late second reconnect would be caught.
    QTest::qWait(300);
    QCOMPARE(streamRequests().size(), 2);
    const QString query = streamRequests().last().query;
    for (const QString &chat : chats)
        QVERIFY2(query.contains(u"topics=chat:"_s + chat + u'&'), qPrintable(query));
}

void AppStateStreamTests::chatEventsReachTheTranscript()
{
    // The chat is set before the stream starts, so the single first request already follows
    // chat:42.
    m_store->setActiveChat(u"42"_s);
    startStream();
    QCOMPARE(streamRequests().first().query, u"topics=chat:42&topics=user"_s);

    m_fixture.backend().pushChunk(frame({{u"topic"_s, u"chat:42"_s},
                                         {u"event_type"_s, u"processing_status"_s},
                                         {u"status"_s, u"started"_s}},
                                        "e1"));
    // A "started" processing_status on the chat topic turns processing on.
    QTRY_VERIFY(m_store->isProcessing());
    m_fixture.backend().pushChunk(frame({{u"topic"_s, u"chat:42"_s},
                                         {u"event_type"_s, u"tool_use"_s},
                                         {u"tool_name"_s, u"search"_s},
                                         {u"tool_use_id"_s, u"tu1"_s},
                                         {u"description"_s, u"Searching"_s}}));
    m_fixture.backend().pushChunk(frame({{u"topic"_s, u"chat:42"_s},
                                         {u"event_type"_s, u"message"_s},
                                         {u"text_content"_s, u"Here you go"_s},
                                         {u"sender_id"_s, u"assistant_user_id"_s},
                                         {u"message_id"_s, u"m1"_s}}));
    // The tool_use event and the message event arrive in order. The transcript gets one message,
    // and the tool step stays as the only event item.
    QTRY_COMPARE(m_store->chatMessages()->size(), 1);
    QCOMPARE(m_store->chatMessages()->rows().first()->message(), u"Here you go"_s);
    QCOMPARE(m_store->chatEventItems().size(), 1);
    // The agent's message collapsed its tool step.
    QVERIFY(!m_store->chatEventItems().first().asToolUse()->isExpanded());

    m_fixture.backend().pushChunk(frame({{u"topic"_s, u"chat:42"_s},
                                         {u"event_type"_s, u"processing_status"_s},
                                         {u"status"_s, u"completed"_s}}));
    // A "completed" status turns processing off again.
    QTRY_VERIFY(!m_store->isProcessing());
}

void AppStateStreamTests::taskStatusChangesOnlyTheStatus_data()
{
    // Each row gives the status text sent, the status t1 should end with, and whether the update
    // counts as applied.
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<TaskItem::TaskStatus>("status");
    QTest::addColumn<bool>("applied");
    QTest::newRow("known status") << u"in_progress"_s << TaskItem::TaskStatus::inProgress << true;
    // A status this program does not know leaves the finished task finished.
    QTest::newRow("unknown status") << u"weird"_s << TaskItem::TaskStatus::completed << false;
    QTest::newRow("empty status") << QString() << TaskItem::TaskStatus::completed << false;
}

void AppStateStreamTests::taskStatusChangesOnlyTheStatus()
{
    QFETCH(QString, statusText);
    QFETCH(TaskItem::TaskStatus, status);
    QFETCH(bool, applied);

    // t1 starts out completed, so an ignored update is seen as the task staying completed.
    const TaskItem before = sampleTask(u"t1"_s).withUpdatedStatus(TaskItem::TaskStatus::completed);
    m_store->setTasks({{u"t1"_s, before}});
    QList<QVariantMap> posted;
    // Records the userInfo of every TaskStatusUpdated post. The store is the observer's context.
    NotificationCenter::defaultCenter().addObserver(
        u"TaskStatusUpdated"_s, m_store.get(),
        [&posted](const NotificationCenter::Notification &notification) { posted.append(notification.userInfo); });
    startStream();

    LogCapture log;
    // Three updates are sent in order: one for t1, one for "ghost" (an id the store does not
    // hold), and one for "last" with a known status.
    m_fixture.backend().pushChunk(frame(
        {{u"topic"_s, u"user"_s}, {u"event_type"_s, u"task_update"_s}, {u"task_id"_s, u"t1"_s}, {u"status"_s, statusText}}));
    m_fixture.backend().pushChunk(frame(
        {{u"topic"_s, u"user"_s}, {u"event_type"_s, u"task_update"_s}, {u"task_id"_s, u"ghost"_s}, {u"status"_s, statusText}}));
    // A known update after them: once it is in, so are they.
    m_fixture.backend().pushChunk(frame({{u"topic"_s, u"user"_s},
                                         {u"event_type"_s, u"task_update"_s},
                                         {u"task_id"_s, u"last"_s},
                                         {u"status"_s, u"completed"_s}}));
    // Events are handled in stream order, so once the post for "last" is in, the two earlier
    // frames have been handled.
    QTRY_VERIFY(!posted.isEmpty() && posted.last().value(u"taskId"_s) == u"last"_s);

    // Falls back to the original task, so a t1 that went missing would still be compared field by
    // field.
    const TaskItem after = m_store->tasks().value(u"t1"_s, before);
    QCOMPARE(after.status(), std::optional(status));
    // Nothing else changes: the task stays in its project, with its source, steps and owner.
    QJsonObject beforeFields = before.toJson();
    QJsonObject afterFields = after.toJson();
    beforeFields.remove(u"status"_s);
    afterFields.remove(u"status"_s);
    QCOMPARE(afterFields, beforeFields);
    QCOMPARE(afterFields.value(u"project_id"_s).toString(), u"project-1"_s);
    QVERIFY(!m_store->tasks().contains(u"ghost"_s));
    if (applied) {
        // Applied case: all three updates are posted, including ghost, which is not in the map and
        // gets exactly one warning; the raw text is kept under t1.
        QCOMPARE(posted.size(), 3);
        QCOMPARE(m_store->taskStatusUpdates().value(u"t1"_s), statusText);
        QCOMPARE(posted.first(), (QVariantMap{{u"taskId"_s, u"t1"_s}, {u"status"_s, statusText}}));
        QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Task, u"⚠️ Task ghost not found in AppState.tasks"_s),
                 1);
    } else {
        // Ignored whole: no status kept, nothing announced, nothing looked up.
        QCOMPARE(posted.size(), 1);
        QVERIFY(!m_store->taskStatusUpdates().contains(u"t1"_s));
        QVERIFY(!m_store->taskStatusUpdates().contains(u"ghost"_s));
        QCOMPARE(log.count(Logger::Level::Warning, Logger::Category::Task, u"⚠️ Task ghost not found in AppState.tasks"_s),
                 0);
    }
}

void AppStateStreamTests::createdTasksJoinTheTaskMap()
{
    QList<TaskItem> created;
    // Records a task only when the TaskCreated post carries a task value.
    NotificationCenter::defaultCenter().addObserver(
        u"TaskCreated"_s, m_store.get(), [&created](const NotificationCenter::Notification &notification) {
            if (const auto task = notification.value<TaskItem>(u"task"_s))
                created.append(*task);
        });
    LogCapture log;
    startStream();

    const TaskItem task = sampleTask(u"t2"_s);
    // t2 comes with a full task record; t3 comes with only an id and a title.
    m_fixture.backend().pushChunk(frame({{u"topic"_s, u"user"_s},
                                         {u"event_type"_s, u"task_created"_s},
                                         {u"task_id"_s, u"t2"_s},
                                         {u"title"_s, u"Write report"_s},
                                         {u"task"_s, task.toJson()}}));
    // Without a task record nothing is stored.
    m_fixture.backend().pushChunk(frame(
        {{u"topic"_s, u"user"_s}, {u"event_type"_s, u"task_created"_s}, {u"task_id"_s, u"t3"_s}, {u"title"_s, u"Bare"_s}}));
    QTRY_COMPARE(created.size(), 1);
    // Leaves time for a second TaskCreated to arrive, so the count of 1 proves t3 was not posted.
    QTest::qWait(50);
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first(), task);
    QCOMPARE(m_store->tasks().keys(), QStringList{u"t2"_s});
    // Titles are the user's words: ids and lengths in the info log, the title at debug only.
    const QStringList createdLines = log.messages(Logger::Level::Info, Logger::Category::Task).filter(u"🎉"_s);
    // Both creations are logged at info with the title length only ("Write report" is 12
    // characters, "Bare" is 4). Only t2's title appears at debug.
    QCOMPARE(createdLines, (QStringList{u"🎉 New task created: t2 - title of 12 chars (source: unknown)"_s,
                                        u"🎉 New task created: t3 - title of 4 chars (source: unknown)"_s}));
    QCOMPARE(log.count(Logger::Level::Debug, Logger::Category::Task, u"🎉 New task title: Write report"_s), 1);
}

// The store only announces them; the shell's relay runs them (MachineCommandRelayTests).
void AppStateStreamTests::machineCommandsAreAnnounced()
{
    QSignalSpy announced(m_store.get(), &AppState::machineCommandReceived);
    startStream();
    const QJsonObject command{{u"topic"_s, u"user"_s},
                              {u"event_type"_s, u"machine_command"_s},
                              {u"command"_s, u"read_file"_s},
                              {u"chat_id"_s, u"c1"_s},
                              {u"path"_s, u"/tmp/a"_s}};
    // Two identical events in one chunk give two signals, so repeated commands are not merged. The
    // signal carries the command name, then the remaining fields without topic, event_type or
    // command.
    m_fixture.backend().pushChunk(frame(command) + frame(command));
    QTRY_COMPARE(announced.size(), 2);
    QCOMPARE(announced.first().at(0).toString(), u"read_file"_s);
    QCOMPARE(announced.first().at(1).toJsonObject(),
             (QJsonObject{{u"chat_id"_s, u"c1"_s}, {u"path"_s, u"/tmp/a"_s}}));
}

void AppStateStreamTests::stoppingForgetsTheStreamAndTheChats()
{
    m_store->setActiveChat(u"42"_s);
    startStream();
    m_store->stopSSEConnection();
    // Stopping clears the connection manager, the tracked chats and the active chat.
    QVERIFY(!m_store->sseManager());
    QVERIFY(m_store->trackedChatIds().isEmpty());
    QVERIFY(!m_store->activeChatId());

    // Nothing reconnects, and events no longer reach the store.
    m_fixture.backend().closeStreams();
    m_store->registerKnownChat(u"9"_s);
    // Waits well past a reconnect delay, with the stream closed and a chat registered, to show
    // that no connection is opened.
    QTest::qWait(1500);
    QCOMPARE(streamRequests().size(), 1);

    // A new start follows "user" and the chats tracked since.
    m_store->startSSEConnection(m_fixture.server().baseUrl());
    QTRY_COMPARE(streamRequests().size(), 2);
    // The new connection follows chat 9, which was registered while stopped, but not the forgotten
    // chat 42.
    QCOMPARE(streamRequests().last().query, u"topics=chat:9&topics=user"_s);
}

QTEST_MAIN(AppStateStreamTests)
#include "AppStateStreamTests.moc"
