/*
 * Drives the account service's memory, preferences and feedback routes against a FakeBackend and
 * checks three things for each route: the requests it sends, the value its completion delivers and
 * the log lines it writes. Each slot registers a canned reply on m_backend, starts a route through
 * m_service and waits for the completion with awaitDelivery. It then inspects the recorded
 * requests and a LogCapture. initTestCase must run first, since it starts the fixture and sets
 * m_service; init then clears recorded requests and signs in again before every slot, so a slot
 * that signs out affects only itself. The coroutine forms reached through userData() are checked
 * for which BackendError kind each failure throws.
 */
#include "AccountServiceFixture.h"
#include "CompletionDelivery.h"
#include "JsonFixtures.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include "API/Backend/BackendError.h"
#include "API/Database/AccountDataService.h"
#include "API/Database/MemoryItem.h"
#include "API/Database/SupabaseService.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// Marker for the path column of rows whose id must be refused before any request is built. The row
// still registers a reply under it, but memoryWritesJudgeTheStatus compares the path against this
// marker and then checks that the request count stays at zero.
constexpr auto kNotFound = "(not sent)";

} // namespace

// init clears only the recorded requests, so each slot registers the reply for its own route
// before starting it.
class UserDataRoutesTests : public QObject
{
    Q_OBJECT

private:
    // Supplies the backend, the sign-in server and the service used by every slot; it is started
    // once in initTestCase.
    AccountServiceFixture m_fixture;
    // Bound when the object is built, so it refers to one backend for the whole run; members are
    // initialised in declaration order, which is why m_fixture must be declared above this
    // reference.
    FakeBackend &m_backend = m_fixture.backend();
    // Null until initTestCase points it at the fixture's service; every helper below dereferences
    // it, so none may run before that.
    SupabaseService *m_service = nullptr;

    // Adapts a completion-style route to awaitDelivery: start receives a callback taking one T and
    // forwards the value to the recorder. The inner callback copies record, so it does not depend
    // on this frame if the route calls it later.
    template<typename T, typename Start>
    std::shared_ptr<Delivery<T>> run(Start start)
    {
        return awaitDelivery<T>([&](auto record) { start([record](const T &value) { record(value); }); });
    }

    // Runs the completion form of the memory fetch and returns what it delivered: nullopt means
    // the fetch failed, while an empty list is a successful fetch with no items. qFatal is used
    // because QVERIFY returns from the function, which only works in void functions.
    std::optional<QList<MemoryItem>> fetchMemories()
    {
        const auto delivery =
            run<std::optional<QList<MemoryItem>>>([&](auto done) { m_service->fetchMemories(done); });
        if (!deliveredOnceOnMainThread(*delivery))
            qFatal("fetchMemories did not complete exactly once on the main thread");
        // Only reached once the check above passed, so a value was recorded and dereferencing
        // result is sound.
        return *delivery->result;
    }

    // An empty QString is what the route delivers when the read fails or is refused, as the null,
    // text and success=false rows below show.
    QString fetchPreferences()
    {
        const auto delivery = run<QString>([&](auto done) { m_service->fetchPreferences(done); });
        if (!deliveredOnceOnMainThread(*delivery))
            qFatal("fetchPreferences did not complete exactly once on the main thread");
        return *delivery->result;
    }

    // Passes content through unchanged, so the reshaping the service applies shows up only in the
    // recorded request body.
    bool updatePreferences(const QString &content)
    {
        const auto delivery = run<bool>([&](auto done) { m_service->updatePreferences(content, done); });
        if (!deliveredOnceOnMainThread(*delivery))
            qFatal("updatePreferences did not complete exactly once on the main thread");
        return *delivery->result;
    }

private Q_SLOTS:
    // A failure here ends the run before m_service is set.
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        m_service = &m_fixture.service();
    }

    // Runs before every slot: clears recorded requests so counts start at zero, and signs in again
    // so a slot that signed out leaves the next one with a token.
    void init()
    {
        m_backend.clearRequests();
        m_fixture.server().signIn();
    }

    // --- Memories -----------------------------------------------------------

    void fetchMemoriesKeepsTheBackendOrder()
    {
        // The reply lists m-2 before m-1 and adds an unknown field, so the comparison shows the
        // list is not reordered by id and that extra fields are ignored.
        m_backend.on("GET", u"/users/memories"_s, FakeBackend::Reply::json(200, R"({"success":true,"memories":[
            {"memory_id":"m-2","content":"Likes tea"},{"memory_id":"m-1","content":"Lives in Leeds","extra":1}]})"));

        LogCapture capture;
        const std::optional<QList<MemoryItem>> memories = fetchMemories();

        QCOMPARE(memories, (QList<MemoryItem>{MemoryItem(u"m-2"_s, u"Likes tea"_s),
                                               MemoryItem(u"m-1"_s, u"Lives in Leeds"_s)}));
        // The number in the log line is the count of decoded items, 2 here.
        QCOMPARE(capture.count(Level::Debug, Category::Database, u"Successfully fetched 2 memories from backend"_s), 1);
        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        // The expected bearer token is read from the fixture's server, so it matches whatever
        // token signIn issued.
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_fixture.server().token().toUtf8());
        // Sent on the reads too, as on every per-user route.
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
    }

    // Rows where the fetch decodes as a whole or fails as a whole; none yields a partial list.
    void fetchMemoriesFailsAsAWhole_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        // -1: the fetch failed, which never reads as an empty list.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");

        // An empty list still counts as success: count 0, not -1.
        QTest::newRow("empty list") << FakeBackend::Reply::json(200, R"({"success":true,"memories":[]})") << 0
                                    << u"Successfully fetched 0 memories from backend"_s;
        // The status is not judged, only the reply's own flag.
        QTest::newRow("500 that says success")
            << FakeBackend::Reply::json(500, R"({"success":true,"memories":[{"memory_id":"m","content":"c"}]})") << 1
            << u"Successfully fetched 1 memories from backend"_s;
        // success=false gives nullopt even though a valid, empty list is present.
        QTest::newRow("success false") << FakeBackend::Reply::json(200, R"({"success":false,"memories":[]})") << -1
                                       << u"Backend API returned success=false for memory fetch"_s;
        // One item lacking memory_id makes the whole reply fail, so the valid first item is not
        // delivered alone and the count is -1.
        QTest::newRow("one without id")
            << FakeBackend::Reply::json(200, R"({"success":true,"memories":[
                   {"memory_id":"m-1","content":"kept?"},{"content":"no id"}]})")
            << -1 << u"Failed to decode memories response: "_s;
        // A non-JSON body fails at decoding, not because of its 401. The expected line is only the
        // fixed start of the message, since the decoder's description follows it.
        QTest::newRow("HTML") << FakeBackend::Reply::text(401, "<html>login</html>") << -1
                              << u"Failed to decode memories response: "_s;
    }

    void fetchMemoriesFailsAsAWhole()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(int, count);
        QFETCH(QString, line);
        m_backend.on("GET", u"/users/memories"_s, reply);

        LogCapture capture;
        const std::optional<QList<MemoryItem>> memories = fetchMemories();
        // Maps nullopt to -1 so failed and empty fetches differ against the count column: the
        // empty-list row gives 0, the success=false row -1.
        QCOMPARE(memories ? int(memories->size()) : -1, count);
        // Rows whose message continues with a decoder description supply only its fixed start
        // here.
        QCOMPARE(capture.linesContaining(line).size(), 1);
    }

    // Rows pairing a write with the status that decides it: 200 and 204 give true, 304 and 404
    // give false, whatever the body says.
    void memoryWritesJudgeTheStatus_data()
    {
        QTest::addColumn<bool>("isDelete");
        QTest::addColumn<QString>("memoryId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("expected");

        QTest::newRow("update 200") << false << u"m-1"_s << u"/users/memories/m-1"_s << 200 << true;
        QTest::newRow("update 204") << false << u"m-1"_s << u"/users/memories/m-1"_s << 204 << true;
        QTest::newRow("update 404") << false << u"m-1"_s << u"/users/memories/m-1"_s << 404 << false;
        QTest::newRow("delete 204") << true << u"m-1"_s << u"/users/memories/m-1"_s << 204 << true;
        QTest::newRow("delete 304") << true << u"m-1"_s << u"/users/memories/m-1"_s << 304 << false;
        // An id cannot reach another route.
        QTest::newRow("delete slashed id") << true << u"a/../b"_s << u"/users/memories/a%2F..%2Fb"_s << 200 << true;
        // An empty id and a bare .. are refused before any request, so the completion gets false
        // even though a 200 is registered.
        QTest::newRow("delete empty id") << true << QString() << QString::fromLatin1(kNotFound) << 200 << false;
        QTest::newRow("update parent id") << false << u".."_s << QString::fromLatin1(kNotFound) << 200 << false;
    }

    void memoryWritesJudgeTheStatus()
    {
        QFETCH(bool, isDelete);
        QFETCH(QString, memoryId);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, expected);
        // Deletes go out as DELETE and updates as PATCH, each to the row's expected path.
        const QByteArray method = isDelete ? "DELETE" : "PATCH";
        // The body is never read: whatever it claims, the status decides.
        m_backend.on(method, path, FakeBackend::Reply::json(status, R"({"success":true})"));

        LogCapture capture;
        // The update content holds quotes and a slash so the byte comparison of the body below
        // shows how both are escaped.
        const auto delivery = run<bool>([&](auto done) {
            if (isDelete)
                m_service->deleteMemory(memoryId, done);
            else
                m_service->updateMemory(memoryId, u"Prefers \"tea\"/coffee"_s, done);
        });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(*delivery->result, expected);
        // Rows marked with kNotFound expect no request at all, only the URL error for the write
        // kind; the slot then ends, since there is no request to inspect.
        if (path == QLatin1StringView(kNotFound)) {
            QCOMPARE(m_backend.requestCount(), 0);
            QCOMPARE(capture.count(Level::Error, Category::Database,
                                   isDelete ? u"Failed to create URL for memory deletion"_s
                                            : u"Failed to create URL for memory update"_s),
                     1);
            return;
        }
        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, method);
        QCOMPARE(sent.first().path, path);
        if (isDelete) {
            // Deletes carry no body.
            QVERIFY(sent.first().body.isEmpty());
            // The delete log states both the status and the outcome, e.g. 304 with false.
            QCOMPARE(capture.count(Level::Debug, Category::Database,
                                   u"Memory deletion - Status: %1, Success: %2"_s.arg(status).arg(
                                       expected ? u"true"_s : u"false"_s)),
                     1);
        } else {
            // Compared as raw bytes rather than parsed JSON, so the exact escaping is pinned: each
            // quote gains a backslash and the slash is written as a backslash followed by a slash.
            QCOMPARE(sent.first().body, QByteArray("{\"content\":\"Prefers \\\"tea\\\"\\/coffee\"}"));
            // The update log states only the status, unlike the delete log above.
            QCOMPARE(capture.count(Level::Debug, Category::Database, u"Memory update response: %1"_s.arg(status)), 1);
        }
    }

    // --- Preferences ----------------------------------------------------------

    void fetchPreferencesGivesTheObjectAsText_data()
    {
        // Rows for turning the reply into text: an object under preferences in a reply with
        // success true gives its JSON text, a missing key gives {}, while null, a string, success
        // false or no success flag give an empty string.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no key") << QByteArray(R"({"success":true})") << u"{}"_s;
        QTest::newRow("empty object") << QByteArray(R"({"success":true,"preferences":{}})") << u"{}"_s;
        QTest::newRow("null") << QByteArray(R"({"success":true,"preferences":null})") << QString();
        QTest::newRow("text") << QByteArray(R"({"success":true,"preferences":"dark"})") << QString();
        QTest::newRow("success false") << QByteArray(R"({"success":false,"preferences":{"theme":"dark"}})")
                                       << QString();
        QTest::newRow("no success") << QByteArray(R"({"preferences":{"theme":"dark"}})") << QString();
        // The slash comes back escaped, so the text differs from the received bytes but parses to
        // the same object.
        QTest::newRow("slash escaped") << QByteArray(R"({"success":true,"preferences":{"timezone":"Europe/London"}})")
                                       << QString::fromUtf8(R"({"timezone":"Europe\/London"})");
    }

    void fetchPreferencesGivesTheObjectAsText()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        m_backend.on("GET", u"/users/preferences"_s, FakeBackend::Reply::json(200, reply));

        LogCapture capture;
        // A direct text comparison works because each row's object has at most one key, so key
        // order cannot differ.
        QCOMPARE(fetchPreferences(), expected);
        // Only successful reads log the length, and every successful row has non-empty text; the
        // logged length is that of the delivered text, e.g. 2 for {}.
        if (!expected.isEmpty()) {
            QCOMPARE(capture.count(Level::Debug, Category::Database,
                                   u"Successfully fetched preferences from backend (length: %1)"_s.arg(
                                       expected.size())),
                     1);
        }
    }

    // Mixes every JSON value kind, nesting and a null, so any value dropped or changed by the read
    // shows up in the comparison.
    void fetchPreferencesKeepsEveryValue()
    {
        // What the screen is shown is what it saves back: a nested value left
        // out here would be erased on the backend by the next save.
        const QByteArray preferences = R"({"theme":"dark","beta":true,"count":3,"ratio":0.5,"tags":["a",null],
            "notifications":{"email":false},"other_preferences":{"font":"serif"},"unset":null})";
        m_backend.on("GET", u"/users/preferences"_s,
                     FakeBackend::Reply::json(200, R"({"success":true,"preferences":)" + preferences + "}"));

        const QString text = fetchPreferences();

        // Parsing both sides ignores key order and escaping, so only lost or altered values fail
        // the comparison.
        QCOMPARE(parseObject(text.toUtf8()), parseObject(preferences));
    }

    // Rows for the body built from the screen's object: theme, language and timezone pass when
    // they are text, notifications passes as given, a known key of the wrong type is dropped and
    // any other key moves under other_preferences.
    void updatePreferencesReshapesTheObject_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QByteArray>("expectedBody");

        // language holds a number, so it is dropped rather than moved, while zoom has no place of
        // its own and lands in other_preferences.
        QTest::newRow("mixed") << QString::fromUtf8(R"({"theme":"dark","notifications":{"email":true},"language":3,"zoom":1.5})")
                               << QByteArray(R"({"theme":"dark","notifications":{"email":true},
                                                 "other_preferences":{"zoom":1.5}})");
        QTest::newRow("texts only") << QString::fromUtf8(R"({"theme":"light","language":"de","timezone":"UTC"})")
                                    << QByteArray(R"({"theme":"light","language":"de","timezone":"UTC"})");
        // Empty text, a list and an empty object all send {} and still succeed, unlike the blank
        // and non-JSON text refused further down.
        QTest::newRow("empty text") << QString() << QByteArray("{}");
        QTest::newRow("list") << u"[1,2]"_s << QByteArray("{}");
        QTest::newRow("empty object") << u"{}"_s << QByteArray("{}");
        QTest::newRow("theme as number") << QString::fromUtf8(R"({"theme":1})") << QByteArray("{}");
        QTest::newRow("null notifications") << QString::fromUtf8(R"({"notifications":null})")
                                            << QByteArray(R"({"notifications":null})");
        // The form the backend hands back stays as it is, not nested once more.
        QTest::newRow("other preferences as read")
            << QString::fromUtf8(R"({"theme":"dark","other_preferences":{"font":"serif"},"zoom":2})")
            << QByteArray(R"({"theme":"dark","other_preferences":{"font":"serif","zoom":2}})");
        // other_preferences that is not an object is treated like any unknown key and nested one
        // level down.
        QTest::newRow("other preferences not an object") << QString::fromUtf8(R"({"other_preferences":5})")
                                                         << QByteArray(R"({"other_preferences":{"other_preferences":5}})");
    }

    void updatePreferencesReshapesTheObject()
    {
        QFETCH(QString, content);
        QFETCH(QByteArray, expectedBody);
        // Every row gets a 200, so each update must report true whatever shape it sends.
        m_backend.on("PUT", u"/users/preferences"_s, FakeBackend::Reply::json(200, "{}"));

        LogCapture capture;
        QVERIFY(updatePreferences(content));

        const auto sent = m_backend.requestsTo(u"/users/preferences"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("PUT"));
        // jsonBody parses the sent body, so the row's expected bytes may span lines and order keys
        // freely.
        QCOMPARE(sent.first().jsonBody(), parseObject(expectedBody));
        // The logged length is that of the content as given, in characters, e.g. 0 for the
        // empty-text row and 2 for {}.
        QCOMPARE(capture.count(Level::Info, Category::Database,
                               u"Updating preferences in backend (length: %1 chars)"_s.arg(content.size())),
                 1);
        QCOMPARE(capture.count(Level::Debug, Category::Database, u"Preferences update - Status: 200, Success: true"_s),
                 1);
    }

    // Text that is neither empty nor parseable JSON is refused before sending: false is delivered,
    // nothing reaches the backend and a serialize error is logged. A bare number counts as
    // unparseable here, while the list above was accepted.
    void updatePreferencesRefusesWhatIsNoJson_data()
    {
        QTest::addColumn<QString>("content");

        QTest::newRow("not JSON") << u"theme=dark"_s;
        QTest::newRow("blanks") << u"   "_s;
        QTest::newRow("bare number") << u"42"_s;
    }

    void updatePreferencesRefusesWhatIsNoJson()
    {
        QFETCH(QString, content);

        LogCapture capture;
        QVERIFY(!updatePreferences(content));

        // No request at all, not even a failed one.
        QCOMPARE(m_backend.requestCount(), 0);
        // Only the fixed start of the message is given, since the parser's description follows it.
        QCOMPARE(capture.linesContaining(u"Failed to serialize preferences data: "_s).size(), 1);
    }

    void preferencesSurviveAReadAndASave()
    {
        // The stored object already holds other_preferences, so the save must not nest it once
        // more.
        const QByteArray stored = R"({"theme":"dark","notifications":{"email":false,"push":["mobile"]},
            "other_preferences":{"font":"serif","sizes":[12,14]}})";
        m_backend.on("GET", u"/users/preferences"_s,
                     FakeBackend::Reply::json(200, R"({"success":true,"preferences":)" + stored + "}"));
        // A 204 with an empty body counts as success for the save.
        m_backend.on("PUT", u"/users/preferences"_s, FakeBackend::Reply::json(204, ""));

        // The read's text goes straight into the update, so any change made on the way in or out
        // shows in the body.
        QVERIFY(updatePreferences(fetchPreferences()));

        // last() is the PUT, since the GET to the same path was recorded first.
        QCOMPARE(m_backend.requestsTo(u"/users/preferences"_s).last().jsonBody(), parseObject(stored));
    }

    void updatePreferencesLogsARefusal()
    {
        // A 422 with a plain body: the update fails and the body text is logged verbatim.
        m_backend.on("PUT", u"/users/preferences"_s, FakeBackend::Reply::text(422, "bad theme"));

        LogCapture capture;
        QVERIFY(!updatePreferences(QString::fromUtf8(R"({"theme":"dark"})")));

        QCOMPARE(capture.count(Level::Debug, Category::Database, u"Preferences update - Status: 422, Success: false"_s),
                 1);
        QCOMPARE(capture.count(Level::Error, Category::Database, u"Preferences update error response: bad theme"_s), 1);
    }

    // --- Feedback -------------------------------------------------------------

    void submitFeedbackSendsTheFixedSubject_data()
    {
        // Rows for feedback: the status decides, 201 and 200 pass and 500 fails; empty text is
        // still sent.
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("expected");

        QTest::newRow("accepted") << u"Love it / mostly"_s << 201 << true;
        QTest::newRow("empty text still sent") << QString() << 200 << true;
        QTest::newRow("refused") << u"Hi"_s << 500 << false;
    }

    void submitFeedbackSendsTheFixedSubject()
    {
        QFETCH(QString, feedback);
        QFETCH(int, status);
        QFETCH(bool, expected);
        // Every row gets the same body, which appears only in the error log when the status fails.
        m_backend.on("POST", u"/feedback"_s, FakeBackend::Reply::text(status, "busy"));

        LogCapture capture;
        const auto delivery = run<bool>([&](auto done) { m_service->submitFeedback(feedback, done); });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(*delivery->result, expected);
        const auto sent = m_backend.requestsTo(u"/feedback"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        // Subject and priority are fixed; only message comes from the caller.
        const QJsonObject body{{u"subject"_s, u"User Feedback"_s}, {u"message"_s, feedback},
                               {u"priority"_s, u"normal"_s}};
        QCOMPARE(sent.first().jsonBody(), body);
        if (expected) {
            QCOMPARE(capture.count(Level::Info, Category::Database, u"Feedback submitted successfully"_s), 1);
        } else {
            QCOMPARE(capture.count(Level::Error, Category::Database, u"Failed to submit feedback. Status code: 500"_s),
                     1);
            QCOMPARE(capture.count(Level::Error, Category::Database, u"Feedback submission error response: busy"_s), 1);
        }
    }

    // --- Failures common to all six ---------------------------------------------

    void signedOutRoutesSendNothing()
    {
        // Signed out before any route starts, so each one must refuse before building a request
        // and still deliver its failure value.
        m_fixture.server().signOut();
        LogCapture capture;

        QVERIFY(!fetchMemories());
        QCOMPARE(fetchPreferences(), QString());
        QVERIFY(!updatePreferences(u"{}"_s));
        const auto update = run<bool>([&](auto done) { m_service->updateMemory(u"m-1"_s, u"x"_s, done); });
        const auto remove = run<bool>([&](auto done) { m_service->deleteMemory(u"m-1"_s, done); });
        const auto feedback = run<bool>([&](auto done) { m_service->submitFeedback(u"x"_s, done); });

        // The three bool routes must each have delivered false; the check comes before reading
        // result.
        for (const auto &delivery : {update, remove, feedback})
            QVERIFY(deliveredOnceOnMainThread(*delivery) && !*delivery->result);
        QCOMPARE(m_backend.requestCount(), 0);
        // Each route names itself in its own log line, so each subject must appear exactly once.
        for (const QString &subject : {u"memory fetch"_s, u"preferences fetch"_s, u"preferences update"_s,
                                       u"memory update"_s, u"memory deletion"_s, u"feedback submission"_s})
            QCOMPARE(capture.count(Level::Error, Category::Database, u"No auth token available for "_s + subject), 1);
    }

    // The coroutine forms tell a missing sign-in, a refusal, a reply that
    // never came and one that did not decode apart, as the completion forms cannot.
    void coroutinesThrowTheKindOfFailure_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");

        // closeMidReply makes the backend drop the connection partway through the reply;
        // signed-out rows use the intact reply, since the route must stop before sending.
        FakeBackend::Reply broken = FakeBackend::Reply::json(200, R"({"success":true,"memories":[]})");
        broken.closeMidReply = true;
        const FakeBackend::Reply fine = FakeBackend::Reply::json(200, R"({"success":true,"memories":[]})");
        // Each pass adds a signed-out row and a no-reply row for the read or the write; both
        // expect status 0, since no HTTP status arrived.
        for (const bool read : {true, false}) {
            const char *route = read ? "read" : "write";
            QTest::addRow("%s signed out", route) << read << false << fine << int(BackendError::Kind::NotSignedIn) << 0;
            QTest::addRow("%s no reply", route) << read << true << broken << int(BackendError::Kind::NetworkError) << 0;
        }
        // The read's 503 is not judged by status: its body fails to decode, so the kind is
        // DecodingFailed with status 503, while the write's 409 is HttpError.
        QTest::newRow("read undecodable") << true << true << FakeBackend::Reply::json(503, R"({"detail":"busy"})")
                                          << int(BackendError::Kind::DecodingFailed) << 503;
        QTest::newRow("write refused") << false << true << FakeBackend::Reply::text(409, "in use")
                                       << int(BackendError::Kind::HttpError) << 409;
    }

    void coroutinesThrowTheKindOfFailure()
    {
        QFETCH(bool, read);
        QFETCH(bool, signedIn);
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(int, kind);
        QFETCH(int, status);
        if (!signedIn)
            m_fixture.server().signOut();
        // The read takes GET on the list and the write DELETE on m-1; both get the row's reply.
        m_backend.on(read ? "GET" : "DELETE", read ? u"/users/memories"_s : u"/users/memories/m-1"_s, reply);

        // error holds the exception the coroutine ended with; the QVERIFY below requires one to be
        // present.
        const auto outcome = read ? settleTask(m_service->userData().fetchMemories()).error
                                  : settleTask(m_service->userData().deleteMemory(u"m-1"_s)).error;

        QVERIFY(outcome);
        // Rethrowing is how the stored exception is inspected; anything that is not a BackendError
        // falls through to QFAIL.
        try {
            std::rethrow_exception(outcome);
        } catch (const BackendError &error) {
            QCOMPARE(int(error.kind()), kind);
            QCOMPARE(error.statusCode(), status);
            // Only HTTP errors carry the reply text, compared against the row's bytes, e.g. in use
            // for the 409 row.
            if (error.kind() == BackendError::Kind::HttpError)
                QCOMPARE(error.replyText(), std::optional(QString::fromUtf8(reply.body)));
            return;
        } catch (...) {
        }
        QFAIL("not a BackendError");
    }

    // The completion forms turn the same dropped connection into their plain failure values,
    // nullopt and false, and log the transport error after a fixed prefix.
    void brokenReplyGivesTheFailureValue()
    {
        FakeBackend::Reply broken = FakeBackend::Reply::json(200, R"({"success":true,"memories":[]})");
        broken.closeMidReply = true;
        m_backend.on("GET", u"/users/memories"_s, broken);
        m_backend.on("DELETE", u"/users/memories/m-1"_s, broken);

        LogCapture capture;
        QVERIFY(!fetchMemories());
        const auto remove = run<bool>([&](auto done) { m_service->deleteMemory(u"m-1"_s, done); });

        QVERIFY(deliveredOnceOnMainThread(*remove) && !*remove->result);
        QCOMPARE(capture.linesContaining(u"Failed to fetch memories: "_s).size(), 1);
        QCOMPARE(capture.linesContaining(u"Failed to delete memory: "_s).size(), 1);
    }
};

QTEST_MAIN(UserDataRoutesTests)
#include "UserDataRoutesTests.moc"
