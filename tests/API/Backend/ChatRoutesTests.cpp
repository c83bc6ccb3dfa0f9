/*
 * Tests the three chat routes of ChatRoutes against a FakeBackend run by BackendTestServer. It
 * covers the request each route sends, how each reply type decodes, which JSON each decoder
 * accepts or rejects, and how a failure reaches the completion as a BackendError kind. init()
 * clears the recorded requests before every test. It also installs a fallback reply that every
 * chat reply type decodes, so a test that registers no route of its own still gets a successful
 * reply. The completion checks use Delivery records: each completion must arrive once, after the
 * route call has returned, and on the application's main thread.
 */
#include "BackendTestServer.h"
#include "CompletionDelivery.h"
#include "JsonFixtures.h"

#include "API/Backend/ChatResponse.h"
#include "API/Backend/ChatRoutes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Runs a route in its completion form and records only whether it succeeded,
// so one set of checks serves every route.
template<typename T>
std::shared_ptr<Delivery<bool>> startSucceeded(const std::function<void(BackendCompletion<T>)> &call)
{
    // Only the success flag is kept, so one check serves all three response types. Tests that
    // inspect decoded fields use startCompletion instead.
    return recordDelivery<bool>([&](auto done) {
        call([done](const BackendResult<T> &result) { done(result.isSuccess()); });
    });
}

// A reply every route of a chat can decode, so one script serves them all.
const QByteArray anyChatReply = R"({"members": [], "messages": [], "success": true})";

// Holds only the required member fields. The first decoded member therefore shows avatarUrl and
// status as std::nullopt.
const QByteArray memberJson = R"({"user_id": "u1", "role": "owner", "created_at": "2024-05-01T10:00:00.123Z",
                                  "name": "Ann", "email": "ann@example.com"})";

} // namespace

class ChatRoutesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void routeSendsItsRequest_data();
    void routeSendsItsRequest();

    void membersReplyDecodes();
    void inviteReplyDecodes();
    void messagesReplyDecodes();

    void replyDecodingRules_data();
    void replyDecodingRules();

    void failureReachesCompletion_data();
    void failureReachesCompletion();

private:
    BackendTestServer m_server;
    // Binds to the backend owned by m_server. This works because m_server is declared first, so it
    // is already constructed when this reference is initialised.
    FakeBackend &m_backend = m_server.backend();
};

void ChatRoutesTests::initTestCase()
{
    // Every test depends on this server. A failed start aborts the whole run.
    QVERIFY(m_server.start());
}

void ChatRoutesTests::init()
{
    m_backend.clearRequests();
    // The fallback answers any request that has no registered route. Because it carries "members",
    // "messages" and "success", whichever chat route is called can decode it.
    m_backend.setFallback(FakeBackend::Reply::json(200, anyChatReply));
}

void ChatRoutesTests::routeSendsItsRequest_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("chatId");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    // Columns hold the route to call, the id passed in, and the method, path and JSON body
    // expected on the wire. An empty body means none is sent.
    QTest::newRow("members") << u"members"_s << u"c1"_s << QByteArray("GET") << u"/chat/c1/members"_s
                             << QByteArray();
    QTest::newRow("invite") << u"invite"_s << u"c1"_s << QByteArray("POST") << u"/chat/c1/invite"_s
                            << QByteArray(R"({"email":"ann@example.com"})");
    QTest::newRow("messages") << u"messages"_s << u"c1"_s << QByteArray("GET") << u"/chat/c1/messages"_s
                              << QByteArray();
    // A mixed-case id made of hex digits and hyphens must reach the path exactly as given.
    QTest::newRow("uuid id unchanged") << u"members"_s << u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s
                                       << QByteArray("GET") << u"/chat/6F9619FF-8B86-D011-B42D-00C04FC964FF/members"_s
                                       << QByteArray();
    // An id can never reach another route: "/", "?" and "#" stay inside its one segment.
    QTest::newRow("slash in id") << u"members"_s << u"a/b"_s << QByteArray("GET") << u"/chat/a%2Fb/members"_s
                                 << QByteArray();
    // "?" becomes %3F, "=" becomes %3D and "#" becomes %23. The request's query therefore stays
    // empty, which the test checks below.
    QTest::newRow("query in id") << u"messages"_s << u"x?admin=1#y"_s << QByteArray("GET")
                                 << u"/chat/x%3Fadmin%3D1%23y/messages"_s << QByteArray();
}

void ChatRoutesTests::routeSendsItsRequest()
{
    QFETCH(QString, route);
    QFETCH(QString, chatId);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    std::shared_ptr<Delivery<bool>> d;
    // Any route name other than "members" or "invite" falls through to the messages route.
    if (route == "members"_L1)
        d = startSucceeded<ChatMembersResponse>([&](auto done) { ChatRoutes::getChatMembers(chatId, done); });
    else if (route == "invite"_L1)
        d = startSucceeded<InviteResponse>(
            [&](auto done) { ChatRoutes::inviteMember(chatId, u"ann@example.com"_s, done); });
    else
        d = startSucceeded<ChatMessagesResponse>([&](auto done) { ChatRoutes::getChatMessages(chatId, done); });
    // QTRY_VERIFY runs the event loop until the completion has recorded a result, or until Qt's
    // default timeout expires.
    QTRY_VERIFY(d->result);
    QVERIFY(*d->result);
    // The completion must never run synchronously inside the route call itself.
    QVERIFY(!d->calledInsideCaller);
    QCOMPARE(d->thread, QCoreApplication::instance()->thread());

    const QList<FakeBackend::Request> requests = m_backend.requests();
    // Exactly one request was sent, so the route made no retry and no extra call.
    QCOMPARE(requests.size(), 1);
    const FakeBackend::Request &request = requests.first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, path);
    QCOMPARE(request.query, QString());
    // The bearer token must be the one the test server hands out.
    QCOMPARE(request.header("Authorization"), "Bearer " + m_server.token().toUtf8());
    // JSON Content-Type is expected on every route, including GET requests with an empty body.
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // Bodies are compared as parsed JSON objects, so key order and whitespace do not matter.
    if (body.isEmpty())
        QVERIFY(request.body.isEmpty());
    else
        QCOMPARE(request.jsonBody(), parseObject(body));
}

void ChatRoutesTests::membersReplyDecodes()
{
    // The second member gives only a date as created_at, includes both optional fields, and adds
    // an unknown "extra" key. Decoding must accept all three.
    m_backend.on("GET", u"/chat/c1/members"_s, FakeBackend::Reply::json(200, R"({"members": [)" + memberJson + R"(,
        {"user_id": "u2", "role": "member", "created_at": "2024-05-02", "name": "Bob", "email": "bob@example.com",
         "avatar_url": "avatar.png", "status": "active", "extra": 1}]})"));

    auto d = startCompletion<ChatMembersResponse>([](auto done) { ChatRoutes::getChatMembers(u"c1"_s, done); });
    QTRY_VERIFY(d->result);
    QVERIFY2(d->result->isSuccess(), qPrintable(d->result->errorDescription()));
    // Exactly one completion call is allowed, even when decoding succeeds.
    QCOMPARE(d->calls, 1);

    const QList<ChatMembersResponse::MemberData> &members = d->result->value().members;
    QCOMPARE(members.size(), 2);
    QCOMPARE(members[0].userId, u"u1"_s);
    QCOMPARE(members[0].role, u"owner"_s);
    // created_at is kept as the raw string, fraction and zone marker included, and is not
    // reparsed.
    QCOMPARE(members[0].createdAt, u"2024-05-01T10:00:00.123Z"_s);
    QCOMPARE(members[0].name, u"Ann"_s);
    QCOMPARE(members[0].email, u"ann@example.com"_s);
    QCOMPARE(members[0].avatarUrl, std::nullopt);
    QCOMPARE(members[0].status, std::nullopt);
    QCOMPARE(members[1].avatarUrl, std::optional(u"avatar.png"_s));
    QCOMPARE(members[1].status, std::optional(u"active"_s));
}

void ChatRoutesTests::inviteReplyDecodes()
{
    // The reply names chat "c2" although "c1" was invited to. The decoded chatId must report the
    // reply's value, not the requested id.
    m_backend.on("POST", u"/chat/c1/invite"_s,
                 FakeBackend::Reply::json(200, R"({"success": true, "chat_id": "c2",
        "member": {"user_id": "u3", "name": "Cleo", "email": "cleo@example.com", "role": "member"}})"));

    auto d = startCompletion<InviteResponse>(
        [](auto done) { ChatRoutes::inviteMember(u"c1"_s, u"cleo@example.com"_s, done); });
    QTRY_VERIFY(d->result);
    QVERIFY2(d->result->isSuccess(), qPrintable(d->result->errorDescription()));

    const InviteResponse &reply = d->result->value();
    QVERIFY(reply.success);
    QCOMPARE(reply.chatId, std::optional(u"c2"_s));
    QVERIFY(reply.member);
    QCOMPARE(reply.member->userId, u"u3"_s);
    QCOMPARE(reply.member->name, u"Cleo"_s);
    QCOMPARE(reply.member->email, u"cleo@example.com"_s);
    QCOMPARE(reply.member->role, u"member"_s);
    // With no "error" key in the reply, the optional error field stays empty.
    QCOMPARE(reply.error, std::nullopt);
}

void ChatRoutesTests::messagesReplyDecodes()
{
    // The top-level "error" sits beside a valid message list. The reply must still decode
    // successfully, with the error text carried in the result.
    m_backend.on("GET", u"/chat/c1/messages"_s, FakeBackend::Reply::json(200, R"({"messages": [
        {"message_id": "m1", "chat_id": "c1", "role": "user", "content": "hello"},
        {"message_id": "m2", "chat_id": "c1", "role": "assistant", "content": "hi"}],
        "error": "partial history"})"));

    auto d = startCompletion<ChatMessagesResponse>([](auto done) { ChatRoutes::getChatMessages(u"c1"_s, done); });
    QTRY_VERIFY(d->result);
    QVERIFY2(d->result->isSuccess(), qPrintable(d->result->errorDescription()));

    const ChatMessagesResponse &reply = d->result->value();
    QCOMPARE(reply.messages.size(), 2);
    QCOMPARE(reply.messages[0].id(), u"m1"_s);
    QCOMPARE(reply.messages[0].content(), std::optional(u"hello"_s));
    QCOMPARE(reply.messages[1].id(), u"m2"_s);
    QCOMPARE(reply.messages[1].role(), std::optional(u"assistant"_s));
    QCOMPARE(reply.error, std::optional(u"partial history"_s));
}

void ChatRoutesTests::replyDecodingRules_data()
{
    // Each row names a decoder and a JSON object, and says whether decoding must succeed, that is,
    // not throw DecodingError.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    // An empty list is valid. A missing "members" key is not.
    QTest::newRow("no members") << u"members"_s << QByteArray(R"({"members": []})") << true;
    QTest::newRow("members missing") << u"members"_s << QByteArray("{}") << false;
    // Optional member fields may be null. A required field such as "name" may not be null (next
    // row).
    QTest::newRow("optional member fields null")
        << u"members"_s
        << QByteArray(R"({"members": [{"user_id": "u", "role": "r", "created_at": "c", "name": "n",
                                        "email": "e", "avatar_url": null, "status": null}]})")
        << true;
    QTest::newRow("member name null")
        << u"members"_s
        << QByteArray(R"({"members": [{"user_id": "u", "role": "r", "created_at": "c", "name": null,
                                        "email": "e"}]})")
        << false;
    // An optional field that is present must still have the right type. Here a number in "status"
    // fails.
    QTest::newRow("member status a number")
        << u"members"_s
        << QByteArray(R"({"members": [{"user_id": "u", "role": "r", "created_at": "c", "name": "n",
                                        "email": "e", "status": 3}]})")
        << false;

    // A declined invite still decodes. "success" is required, whatever its value.
    QTest::newRow("invite declined") << u"invite"_s << QByteArray(R"({"success": false, "error": "x"})") << true;
    QTest::newRow("invite without success") << u"invite"_s << QByteArray(R"({"chat_id": "c"})") << false;
    // An invite member without "role" fails. A null member decodes, leaving the member empty.
    QTest::newRow("invite member without role")
        << u"invite"_s
        << QByteArray(R"({"success": true, "member": {"user_id": "u", "name": "n", "email": "e"}})") << false;
    QTest::newRow("invite member null") << u"invite"_s << QByteArray(R"({"success": true, "member": null})")
                                        << true;

    QTest::newRow("messages empty with error") << u"messages"_s
                                               << QByteArray(R"({"messages": [], "error": "x"})") << true;
    // A single undecodable message fails the whole reply; the list is not partially kept.
    QTest::newRow("one undecodable message")
        << u"messages"_s
        << QByteArray(R"({"messages": [{"message_id": "m1", "chat_id": "c1"}, {"message_id": "m2"}]})") << false;
    QTest::newRow("messages not a list") << u"messages"_s << QByteArray(R"({"messages": {}})") << false;
    QTest::newRow("messages error a number") << u"messages"_s << QByteArray(R"({"messages": [], "error": 1})")
                                             << false;

    // The "chat" record is decoded by ChatResponse. In these rows chat_id is optional but must be
    // a string when present.
    QTest::newRow("send reply with chat id") << u"chat"_s << QByteArray(R"({"chat_id": "c"})") << true;
    QTest::newRow("send reply without chat id") << u"chat"_s << QByteArray(R"({"ok": true})") << true;
    QTest::newRow("send reply chat id a number") << u"chat"_s << QByteArray(R"({"chat_id": 7})") << false;
}

void ChatRoutesTests::replyDecodingRules()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);

    const QJsonDocument document = QJsonDocument::fromJson(json);
    // The fixture must parse as an object, so that any failure below comes from the decoder and
    // not from malformed JSON.
    QVERIFY(document.isObject());
    const QJsonValue value = document.object();
    // The decoded value is discarded; only whether fromJson throws matters.
    const std::function<void()> decode = [&] {
        if (record == "members"_L1)
            ChatMembersResponse::fromJson(value);
        else if (record == "invite"_L1)
            InviteResponse::fromJson(value);
        else if (record == "messages"_L1)
            ChatMessagesResponse::fromJson(value);
        else
            ChatResponse::fromJson(value);
    };
    // decoded stays true unless a DecodingError is caught. Any other exception escapes and fails
    // the test.
    bool decoded = true;
    try {
        decode();
    } catch (const DecodingError &) {
        decoded = false;
    }
    QCOMPARE(decoded, decodes);
}

void ChatRoutesTests::failureReachesCompletion_data()
{
    QTest::addColumn<QString>("chatId");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("requestCount");

    // A 404 fails as HttpError even though its body would decode, so the status is judged before
    // the body.
    QTest::newRow("http error") << u"c1"_s << 404 << QByteArray(R"({"members": []})")
                                << int(BackendError::Kind::HttpError) << 1;
    // A 200 whose body has "users" instead of "members" fails as DecodingFailed.
    QTest::newRow("undecodable reply") << u"c1"_s << 200 << QByteArray(R"({"users": []})")
                                       << int(BackendError::Kind::DecodingFailed) << 1;
    // Dot segments survive percent-encoding ("." is unreserved); the core refuses them.
    QTest::newRow("dot-dot id") << u".."_s << 200 << QByteArray(R"({"members": []})")
                                << int(BackendError::Kind::InvalidURL) << 0;
    // This row expects InvalidURL with no request sent, like the ".." row.
    QTest::newRow("traversal in id") << u"../../admin"_s << 200 << QByteArray(R"({"members": []})")
                                     << int(BackendError::Kind::InvalidURL) << 0;
}

void ChatRoutesTests::failureReachesCompletion()
{
    QFETCH(QString, chatId);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(int, requestCount);

    // The route is registered at the raw path. For the refused ids no request is expected, so this
    // registration is never reached.
    m_backend.on("GET", u"/chat/"_s + chatId + u"/members"_s, FakeBackend::Reply::json(status, body));
    auto d = startCompletion<ChatMembersResponse>([&](auto done) { ChatRoutes::getChatMembers(chatId, done); });
    QTRY_VERIFY(d->result);
    QCOMPARE(d->calls, 1);
    QVERIFY(!d->calledInsideCaller);

    // errorAs returns null when the error is not a BackendError, and QVERIFY2 then prints the
    // error's own description.
    const BackendError *error = d->result->errorAs<BackendError>();
    QVERIFY2(error, qPrintable(d->result->errorDescription()));
    QCOMPARE(int(error->kind()), kind);
    // A status code is compared only for HttpError, where the reply carried one.
    if (error->kind() == BackendError::Kind::HttpError)
        QCOMPARE(error->statusCode(), status);
    // A count of 0 for the refused ids shows they were stopped before anything reached the server.
    QCOMPARE(m_backend.requestCount(), requestCount);
}

QTEST_GUILESS_MAIN(ChatRoutesTests)
#include "ChatRoutesTests.moc"
