/*
 * Tests the user activity path: SupabaseService::insertUserActivity and
 * ActivityRoutes::logActivity posting to /activity on a fake backend, the decoding of reply
 * records into ActivityResponse, ActivityItem and AnyCodable, and the lookup of the current user
 * id from the stored auth session. Each case signs in afresh; the posting cases queue a reply,
 * settle the call and then check the sent body, the error type and the log lines. The completion
 * cases use awaitDelivery to capture which thread runs the callback and how often it runs. The
 * decoding cases need no network and build their inputs from kItem, a reply item without its
 * closing brace.
 */
#include "AccountServiceFixture.h"
#include "CompletionDelivery.h"
#include "JsonFixtures.h"
#include "LogCapture.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include "API/Database/ActivityResponse.h"
#include "API/Database/ActivityRoutes.h"
#include "API/Database/AnyCodable.h"
#include "API/Database/SupabaseService.h"
#include "API/Database/UserActivityData.h"
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Platform/Network/TransportError.h"
#include "Platform/Supabase/AuthSessionStore.h"

#include <QTest>
#include <QThread>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// A user id the record carries, used to prove it never appears in the request body, path or query.
constexpr auto kUserId = "7f0c2a4e-secret-user";
// The closing brace is left off on purpose so that each test can append more members, such as
// metadata or description, before closing the object.
constexpr auto kItem = R"({"activity_id":"a-1","user_id":"u-1","activity_type":"audio","created_at":"2024-03-02T09:00:00Z")";

// Builds a record for kUserId with the given activity text. The two times become start_time and
// end_time in the sent metadata, and the type is audio.
UserActivityData record(const QString &activity)
{
    return UserActivityData{QString::fromLatin1(kUserId), activity, u"2024-03-02T09:00:00Z"_s,
                            u"2024-03-02T09:00:05Z"_s, u"audio"_s};
}

// Tells refusedRecordsThrow which error type the outcome must hold.
enum class ErrorType { Domain, Decoding, Transport };

} // namespace

Q_DECLARE_METATYPE(ErrorType)

class UserActivityTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    // Valid because m_fixture is declared first and so is constructed before the reference binds.
    FakeBackend &m_backend = m_fixture.backend();

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    // Runs before every test function, so a case that signs out cannot affect the next one.
    void init()
    {
        m_backend.clearRequests();
        m_fixture.server().signIn();
    }

    // --- Filing a record -------------------------------------------------------

    void recordTravelsAsMetadata_data()
    {
        // The activity text is parsed as JSON; an object or list is sent as activity_data, and
        // anything else leaves the member out.
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QJsonValue>("activityData");

        QTest::newRow("object") << QString::fromUtf8(R"({"type":"audio","transcript":"hi / there","intent":null})")
                                << QJsonValue(parseObject(R"({"type":"audio","transcript":"hi / there","intent":null})"));
        QTest::newRow("list") << u"[1,2]"_s << parseFixture("[1,2]");
        // Text that is no JSON is left out rather than sent as something else.
        QTest::newRow("not JSON") << u"heard: hello"_s << QJsonValue(QJsonValue::Undefined);
    }

    void recordTravelsAsMetadata()
    {
        QFETCH(QString, activity);
        QFETCH(QJsonValue, activityData);
        // Accepted, whatever the reply's own flag says.
        m_backend.on("POST", u"/activity"_s, FakeBackend::Reply::json(201, R"({"success":false})"));

        LogCapture capture;
        const auto outcome = settleTask(m_fixture.service().insertUserActivity(record(activity)));

        // QVERIFY2 prints the error description when the insert did not produce a value.
        QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        QCOMPARE(sent.first().path, u"/activity"_s);
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + m_fixture.server().token().toUtf8());
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));

        // Builds the expected metadata: the two times are always present, and activity_data
        // appears only for text that parsed as JSON.
        QJsonObject metadata{{u"start_time"_s, u"2024-03-02T09:00:00Z"_s}, {u"end_time"_s, u"2024-03-02T09:00:05Z"_s}};
        if (!activityData.isUndefined())
            metadata.insert(u"activity_data"_s, activityData);
        // The description is a fixed text, whatever the record holds.
        const QJsonObject expected{{u"activity_type"_s, u"audio"_s},
                                   {u"description"_s, u"Activity logged from legacy system"_s},
                                   {u"metadata"_s, metadata}};
        QCOMPARE(sent.first().jsonBody(), expected);
        // The backend knows the user from the token; the id goes nowhere.
        QVERIFY(!sent.first().body.contains(kUserId));
        QVERIFY(!sent.first().path.contains(QLatin1StringView(kUserId)));
        QVERIFY(!sent.first().query.contains(QLatin1StringView(kUserId)));

        // Three log lines in order of the call: the start at info, the status at debug, then
        // success at info.
        QCOMPARE(capture.count(Level::Info, Category::API, u"Inserting user activity"_s), 1);
        QCOMPARE(capture.count(Level::Debug, Category::API, u"Activity API response status: 201"_s), 1);
        QCOMPARE(capture.count(Level::Info, Category::API, u"User activity inserted successfully via backend API"_s), 1);
    }

    // Each row pairs a refused reply with the error type it must raise and the specific line it
    // logs. The code column is checked only for domain errors.
    void refusedRecordsThrow_data()
    {
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<ErrorType>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");

        // A 503 fails on its status alone, even though its body claims success.
        QTest::newRow("503") << FakeBackend::Reply::json(503, R"({"success":true})") << ErrorType::Domain << 503
                             << u"Activity API HTTP error: 503"_s;
        // A 2xx status is not enough: an empty body cannot be decoded.
        QTest::newRow("empty 2xx body") << FakeBackend::Reply::json(200, "") << ErrorType::Decoding << 0
                                        << u"Failed to decode activity response: "_s;
        // A metadata member that is null as a whole fails decoding, whereas null members inside a
        // metadata object are skipped.
        QTest::newRow("null metadata")
            << FakeBackend::Reply::json(201, R"({"success":true,"activity":)" + QByteArray(kItem)
                                                 + R"(,"metadata":null}})")
            << ErrorType::Decoding << 0 << u"Failed to decode activity response: "_s;
        FakeBackend::Reply broken = FakeBackend::Reply::json(201, R"({"success":true,"padding":"0123456789"})");
        broken.closeMidReply = true;
        QTest::newRow("broken reply") << broken << ErrorType::Transport << 0 << u"Activity API network error: "_s;
    }

    void refusedRecordsThrow()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(ErrorType, type);
        QFETCH(int, code);
        QFETCH(QString, line);
        m_backend.on("POST", u"/activity"_s, reply);

        LogCapture capture;
        const auto outcome = settleTask(m_fixture.service().insertUserActivity(record(u"{}"_s)));

        QVERIFY(!outcome.value);
        switch (type) {
        case ErrorType::Domain: {
            const DomainError *error = outcome.errorAs<DomainError>();
            QVERIFY(error);
            QCOMPARE(error->domain(), u"ActivityRoutes"_s);
            QCOMPARE(error->code(), code);
            QCOMPARE(error->description(), u"HTTP %1"_s.arg(code));
            break;
        }
        case ErrorType::Decoding:
            QVERIFY(outcome.errorAs<DecodingError>());
            break;
        case ErrorType::Transport:
            QVERIFY(outcome.errorAs<TransportError>());
            break;
        }
        QCOMPARE(capture.linesContaining(line).size(), 1);
        // On top of the specific line, one general error line ends with the outcome's own error
        // description.
        QCOMPARE(capture.count(Level::Error, Category::API,
                               u"Failed to insert user activity via backend API: "_s + outcome.errorDescription()),
                 1);
        // Sent once: nothing retries a refused record.
        QCOMPARE(m_backend.requestCount(), 1);
    }

    // With no token, insertUserActivity throws a 401 DomainError under ActivityRoutes and sends
    // nothing.
    void signedOutRecordIsNeverSent()
    {
        m_fixture.server().signOut();

        LogCapture capture;
        const auto outcome = settleTask(m_fixture.service().insertUserActivity(record(u"{}"_s)));

        const DomainError *error = outcome.errorAs<DomainError>();
        QVERIFY(error);
        QCOMPARE(error->domain(), u"ActivityRoutes"_s);
        QCOMPARE(error->code(), 401);
        QCOMPARE(error->description(), u"Authentication failed"_s);
        QCOMPARE(capture.count(Level::Error, Category::API, u"No auth token available for activity request"_s), 1);
        QCOMPARE(m_backend.requestCount(), 0);
    }

    void completionFormDeliversOnTheMainThread()
    {
        m_backend.on("POST", u"/activity"_s,
                     FakeBackend::Reply::json(201, R"({"success":true,"activity":)" + QByteArray(kItem) + "}}"));

        // awaitDelivery hands the lambda a completion callback and records the result it receives,
        // the thread it ran on and how many times it ran.
        const auto delivery = awaitDelivery<BackendResult<ActivityResponse>>([](auto record) {
            // Both optional arguments are absent, so the body holds only the type.
            ActivityRoutes::logActivity(u"audio"_s, std::nullopt, std::nullopt, record);
        });

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QVERIFY2(delivery->result->isSuccess(), qPrintable(delivery->result->errorDescription()));
        QCOMPARE(delivery->result->value().activity()->activity_id(), u"a-1"_s);
        // Without description and metadata only the type is sent.
        QCOMPARE(m_backend.requests().first().jsonBody(), (QJsonObject{{u"activity_type"_s, u"audio"_s}}));
    }

    // The route is called from pool threads; its completion still runs on the main thread.
    void completionFromAWorkerThreadRunsOnTheMainThread()
    {
        m_backend.on("POST", u"/activity"_s,
                     FakeBackend::Reply::json(201, R"({"success":true,"activity":)" + QByteArray(kItem) + "}}"));
        // A real worker thread stands in for the pool threads that call the route.
        QThread worker;
        worker.start();
        QObject onWorker;
        // Moving the object makes queued invocations on it run on the worker thread.
        onWorker.moveToThread(&worker);

        const auto delivery = awaitDelivery<BackendResult<ActivityResponse>>([&](auto record) {
            // Queued to the worker, so logActivity starts off the main thread.
            QMetaObject::invokeMethod(&onWorker, [record] {
                ActivityRoutes::logActivity(u"audio"_s, std::nullopt, std::nullopt, record);
            });
        });
        // A QObject can only be moved from the thread it lives in, so the move back to the main
        // thread runs on the worker. Blocking waits until it is done, so the object is on the main
        // thread before the worker stops and before it is destroyed at scope end.
        QMetaObject::invokeMethod(&onWorker, [&onWorker] { onWorker.moveToThread(QCoreApplication::instance()->thread()); },
                                  Qt::BlockingQueuedConnection);
        worker.quit();
        // Waits up to ten seconds for the worker to finish; a hang fails the test instead of
        // blocking it.
        QVERIFY(worker.wait(10'000));

        // The completion ran exactly once, and on the main thread, even though the route was
        // started on the worker.
        QCOMPARE(delivery->calls, 1);
        QCOMPARE(delivery->thread, QCoreApplication::instance()->thread());
        QVERIFY2(delivery->result->isSuccess(), qPrintable(delivery->result->errorDescription()));
    }

    // --- Reply records ------------------------------------------------------------

    void itemMetadataKeepsSupportedMembers_data()
    {
        // Each row adds a raw metadata object to kItem and gives the members expected after
        // decoding.
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<std::optional<ActivityItem::Metadata>>("expected");

        // A null member is dropped, and so is a list containing a null: of count, gone and mixed,
        // only count survives.
        QTest::newRow("nulls skipped") << QByteArray(R"({"count":1,"gone":null,"mixed":[1,null]})")
                                       << std::optional(ActivityItem::Metadata{{u"count"_s, AnyCodable(qint64(1))}});
        QTest::newRow("nested kept") << QByteArray(R"({"words":["a",{"b":false}],"score":0.5})")
                                     << std::optional(ActivityItem::Metadata{
                                            {u"words"_s, AnyCodable::fromJson(parseFixture(R"(["a",{"b":false}])"))},
                                            {u"score"_s, AnyCodable(0.5)}});
        // An empty object and an object with only null members both decode to no metadata at all,
        // not to an empty map.
        QTest::newRow("empty object") << QByteArray("{}") << std::optional<ActivityItem::Metadata>();
        QTest::newRow("only nulls") << QByteArray(R"({"a":null})") << std::optional<ActivityItem::Metadata>();
    }

    void itemMetadataKeepsSupportedMembers()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(std::optional<ActivityItem::Metadata>, expected);

        const ActivityItem item = ActivityItem::fromJson(parseObject(kItem + QByteArray(R"(,"metadata":)") + metadata + "}"));

        QCOMPARE(item.metadata(), expected);
        QCOMPARE(item.activity_type(), u"audio"_s);
        QCOMPARE(item.description(), std::nullopt);
    }

    // Unknown members such as unknown are ignored. Converting the response to JSON and back gives
    // an equal response.
    void responseReadsEveryOptionalMember()
    {
        // The item is closed with a description member appended to kItem; the single activity
        // member is absent, which the second check shows.
        const ActivityResponse response = ActivityResponse::fromJson(parseObject(
            R"({"success":true,"activities":[)" + QByteArray(kItem) + R"(,"description":"said hi"}],
                "deleted_count":2,"message":"ok","unknown":1})"));

        QVERIFY(response.success());
        QVERIFY(!response.activity());
        QCOMPARE(response.activities()->size(), 1);
        QCOMPARE(response.activities()->first().description(), u"said hi"_s);
        QCOMPARE(response.deleted_count(), 2);
        QCOMPARE(response.message(), u"ok"_s);
        QCOMPARE(ActivityResponse::fromJson(response.toJson()), response);
    }

    // Each JSON value must map to one kind and write back as equal JSON.
    void anyCodableKinds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<AnyCodable::Kind>("kind");

        QTest::newRow("true") << QByteArray("true") << AnyCodable::Kind::Bool;
        QTest::newRow("whole") << QByteArray("1") << AnyCodable::Kind::Integer;
        // A whole number written with a fraction still counts as an integer.
        QTest::newRow("whole written as fraction") << QByteArray("2.0") << AnyCodable::Kind::Integer;
        QTest::newRow("fraction") << QByteArray("1.5") << AnyCodable::Kind::Double;
        // A whole number beyond the 64-bit range stays a double.
        QTest::newRow("beyond 64 bits") << QByteArray("1e20") << AnyCodable::Kind::Double;
        QTest::newRow("text") << QByteArray(R"("1")") << AnyCodable::Kind::Text;
        QTest::newRow("list") << QByteArray(R"([1,"a",[true]])") << AnyCodable::Kind::List;
        QTest::newRow("map") << QByteArray(R"({"a":{"b":2}})") << AnyCodable::Kind::Map;
    }

    void anyCodableKinds()
    {
        QFETCH(QByteArray, json);
        QFETCH(AnyCodable::Kind, kind);

        const AnyCodable value = AnyCodable::fromJson(parseFixture(json));

        QCOMPARE(value.kind(), kind);
        QCOMPARE(value.toJson(), parseFixture(json));
    }

    void anyCodableRefusesNullAndUnwritableNumbers()
    {
        // A null is refused at the top level, inside a list and nested in a map, each time with a
        // type-mismatch decoding error.
        for (const QByteArray &json : {QByteArray("null"), QByteArray("[1,null]"), QByteArray(R"({"a":{"b":null}})")}) {
            try {
                AnyCodable::fromJson(parseFixture(json));
                QFAIL(json.constData());
            } catch (const DecodingError &error) {
                QCOMPARE(error.kind(), DecodingError::Kind::TypeMismatch);
                QVERIFY(error.description().contains(u"Unsupported type"_s));
            }
        }
        // NaN can be held as a value but cannot be written as JSON, so toJson throws.
        const AnyCodable nan(std::numeric_limits<double>::quiet_NaN());
        QVERIFY_THROWS_EXCEPTION(KestrinError, nan.toJson());
        const AnyCodable nested(QList<AnyCodable>{AnyCodable(u"a"_s), AnyCodable(QMap<QString, AnyCodable>{
                                                                          {u"b"_s, AnyCodable(qint64(2))}})});
        QCOMPARE(nested.toJson(), parseFixture(R"(["a",{"b":2}])"));
        // The nested map stays reachable through toList and toMap, and its integer is read back
        // with toInteger.
        const QMap<QString, AnyCodable> inner = nested.toList().at(1).toMap();
        QCOMPARE(inner.constFind(u"b"_s)->toInteger(), 2);
    }

    // --- Who is signed in ----------------------------------------------------------

    void currentUserIdIsLowerCased()
    {
        // A session is stored directly in the project's session store, with a token an hour from
        // expiry and an upper-case user id.
        AuthSession session = TestSessions::sessionWithToken(TestSessions::jwtExpiringIn(3600));
        session.userId = u"5B3E2C9A-0D1F-4E7B-9C2A-ABCDEF012345"_s;
        AuthSessionStore::forProject(QUrl(m_fixture.server().baseUrl())).setSession(session);

        // The id is returned in lower case and is read from the stored session, so no request is
        // sent.
        QCOMPARE(waitForTask(m_fixture.service().getCurrentUserId()),
                 std::optional(u"5b3e2c9a-0d1f-4e7b-9c2a-abcdef012345"_s));
        QCOMPARE(m_backend.requestCount(), 0);
    }

    void noSessionGivesNoUserId()
    {
        // With no session, the lookup gives no id and logs a warning in the Auth category.
        m_fixture.server().signOut();
        LogCapture capture;

        QCOMPARE(waitForTask(m_fixture.service().getCurrentUserId()), std::nullopt);
        QCOMPARE(capture.count(Level::Warning, Category::Auth, u"No active session found"_s), 1);
    }
};

QTEST_MAIN(UserActivityTests)
#include "UserActivityTests.moc"
