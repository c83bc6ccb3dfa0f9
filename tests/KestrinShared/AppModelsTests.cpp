/*
 * Tests the JSON models that decode backend replies: AppItem, AppsResponse, SupabaseError and
 * EmptyResponse. Each row parses a fixture with parseFixture and decodes it with fromJson.
 * Malformed input goes through decodingFailure, whose DecodingError carries the dotted coding path
 * of the key that failed, such as apps.1.is_connected for the second app. Encoding is checked by
 * comparing toJson with an expected object, which leaves out absent optional fields and keys the
 * model does not keep, such as total.
 */
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Models/AppItem.h"
#include "KestrinShared/Models/AppsResponse.h"
#include "KestrinShared/Models/EmptyResponse.h"
#include "KestrinShared/Models/SupabaseError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "JsonFixtures.h"

using namespace Qt::StringLiterals;

namespace {

// A full app record with every key; the escaped slashes in icon_url are valid JSON and decode to
// plain slashes, as decodesApp expects.
const QByteArray kMail = R"({"app_id": "a1", "app_name": "gmail", "display_name": "Gmail",
                             "icon_url": "https:\/\/example.com\/g.png", "is_connected": true})";

} // namespace

class AppModelsTests : public QObject
{
    Q_OBJECT

private slots:
    void decodesApp_data();
    void decodesApp();
    void rejectsMalformedApp_data();
    void rejectsMalformedApp();
    void encodesAppWithoutEmptyIcon();
    void appsAreEqualByIdOnly();

    void decodesAppListInOrder();
    void rejectsMalformedAppList_data();
    void rejectsMalformedAppList();

    void decodesSupabaseError_data();
    void decodesSupabaseError();
    void rejectsMalformedSupabaseError_data();
    void rejectsMalformedSupabaseError();
    void supabaseErrorIsThrowableWithItsMessage();

    void emptyResponseAcceptsAnyValue_data();
    void emptyResponseAcceptsAnyValue();
};

void AppModelsTests::decodesApp_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("iconUrl"); // null: no icon
    QTest::addColumn<bool>("connected");

    QTest::newRow("with icon") << kMail << u"https://example.com/g.png"_s << true;
    QTest::newRow("icon missing")
        << QByteArray(R"({"app_id": "a1", "app_name": "gmail", "display_name": "Gmail", "is_connected": false})")
        << QString() << false;
    // A null icon_url counts as absent, and the extra category key is ignored rather than
    // rejected.
    QTest::newRow("icon null")
        << QByteArray(R"({"app_id": "a1", "app_name": "gmail", "display_name": "Gmail",
                          "icon_url": null, "is_connected": true, "category": "mail"})")
        << QString() << true;
}

void AppModelsTests::decodesApp()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, iconUrl);
    QFETCH(bool, connected);

    const AppItem app = AppItem::fromJson(parseFixture(json));
    QCOMPARE(app.app_id(), u"a1"_s);
    // id() gives the same value as app_id().
    QCOMPARE(app.id(), u"a1"_s);
    QCOMPARE(app.app_name(), u"gmail"_s);
    QCOMPARE(app.display_name(), u"Gmail"_s);
    // A null QString in the row means the optional must be empty; value_or then also yields a null
    // string, so both checks agree.
    QCOMPARE(app.icon_url().has_value(), !iconUrl.isNull());
    QCOMPARE(app.icon_url().value_or(QString()), iconUrl);
    QCOMPARE(app.is_connected(), connected);
}

void AppModelsTests::rejectsMalformedApp_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failingKey");

    QTest::newRow("no is_connected")
        << QByteArray(R"({"app_id": "a", "app_name": "n", "display_name": "d"})") << u"is_connected"_s;
    // The string "true" is rejected, because is_connected must be a JSON boolean.
    QTest::newRow("text is_connected")
        << QByteArray(R"({"app_id": "a", "app_name": "n", "display_name": "d", "is_connected": "true"})")
        << u"is_connected"_s;
    QTest::newRow("no app_id")
        << QByteArray(R"({"app_name": "n", "display_name": "d", "is_connected": true})") << u"app_id"_s;
    QTest::newRow("null display_name")
        << QByteArray(R"({"app_id": "a", "app_name": "n", "display_name": null, "is_connected": true})")
        << u"display_name"_s;
    QTest::newRow("numeric icon_url")
        << QByteArray(R"({"app_id": "a", "app_name": "n", "display_name": "d", "icon_url": 1, "is_connected": true})")
        << u"icon_url"_s;
    // A top-level value that is not an object fails with an empty coding path, since no key was
    // reached.
    QTest::newRow("not an object") << QByteArray(R"("gmail")") << QString();
}

void AppModelsTests::rejectsMalformedApp()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, failingKey);

    const std::optional<DecodingError> error = decodingFailure<AppItem>(json);
    QVERIFY(error);
    QCOMPARE(error->codingPath(), failingKey);
}

void AppModelsTests::encodesAppWithoutEmptyIcon()
{
    // Round trip: decoding and then re-encoding the full record yields the same object.
    QCOMPARE(AppItem::fromJson(parseFixture(kMail)).toJson(), parseFixture(kMail).toObject());

    // The constructor takes id, name, display name, connection flag and icon, in that order.
    const AppItem noIcon(u"a2"_s, u"slack"_s, u"Slack"_s, false, std::nullopt);
    const QJsonObject expected{
        {"app_id", "a2"}, {"app_name", "slack"}, {"display_name", "Slack"}, {"is_connected", false}};
    // A missing icon is left out of the object rather than written as null.
    QCOMPARE(noIcon.toJson(), expected);
}

void AppModelsTests::appsAreEqualByIdOnly()
{
    const AppItem connected(u"a1"_s, u"gmail"_s, u"Gmail"_s, true, std::nullopt);
    // Equality looks at app_id alone: every other field differs here, yet the items compare equal.
    QVERIFY(connected == AppItem(u"a1"_s, u"mail"_s, u"Mail"_s, false, u"x"_s));
    QVERIFY(connected != AppItem(u"a2"_s, u"gmail"_s, u"Gmail"_s, true, std::nullopt));
}

void AppModelsTests::decodesAppListInOrder()
{
    const QByteArray json = R"({"apps": [
        {"app_id": "a2", "app_name": "slack", "display_name": "Slack", "is_connected": false},
        {"app_id": "a1", "app_name": "gmail", "display_name": "Gmail", "is_connected": true}
    ], "total": 2})";
    const AppsResponse reply = AppsResponse::fromJson(parseFixture(json));

    QCOMPARE(reply.apps().size(), 2);
    QCOMPARE(reply.apps().at(0).app_id(), u"a2"_s);
    QCOMPARE(reply.apps().at(1).app_id(), u"a1"_s);

    // total is read past but not kept, so the re-encoded object lacks it; the order of the apps is
    // kept both ways.
    QJsonObject expected = parseFixture(json).toObject();
    expected.remove("total");
    QCOMPARE(reply.toJson(), expected);
    // An empty list still writes the apps key, as an empty array.
    QCOMPARE(AppsResponse({}).toJson(), (QJsonObject{{"apps", QJsonArray()}}));
}

void AppModelsTests::rejectsMalformedAppList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failingKey");

    QTest::newRow("no apps") << QByteArray(R"({"items": []})") << u"apps"_s;
    QTest::newRow("null apps") << QByteArray(R"({"apps": null})") << u"apps"_s;
    QTest::newRow("apps not a list") << QByteArray(R"({"apps": {}})") << u"apps"_s;
    // Indexes in the path count from 0, so the second element fails as apps.1.
    QTest::newRow("one app incomplete")
        << QByteArray(R"({"apps": [
               {"app_id": "a1", "app_name": "gmail", "display_name": "Gmail", "is_connected": true},
               {"app_id": "a2", "app_name": "slack", "display_name": "Slack"}]})")
        << u"apps.1.is_connected"_s;
}

void AppModelsTests::rejectsMalformedAppList()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, failingKey);

    const std::optional<DecodingError> error = decodingFailure<AppsResponse>(json);
    QVERIFY(error);
    QCOMPARE(error->codingPath(), failingKey);
}

void AppModelsTests::decodesSupabaseError_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("code"); // null: no code

    // A missing code and a null code both give no code; the hint key in the last row is ignored.
    QTest::newRow("message alone") << QByteArray(R"({"message": "JWT expired"})") << QString();
    QTest::newRow("null code") << QByteArray(R"({"message": "JWT expired", "code": null})") << QString();
    QTest::newRow("with code") << QByteArray(R"({"message": "JWT expired", "code": "PGRST301", "hint": "x"})")
                               << u"PGRST301"_s;
}

void AppModelsTests::decodesSupabaseError()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, code);

    const SupabaseError error = SupabaseError::fromJson(parseFixture(json));
    QCOMPARE(error.message(), u"JWT expired"_s);
    // description() returns the message itself.
    QCOMPARE(error.description(), u"JWT expired"_s);
    QCOMPARE(error.code().has_value(), !code.isNull());
    QCOMPARE(error.code().value_or(QString()), code);

    QJsonObject expected{{"message", "JWT expired"}};
    if (!code.isNull())
        expected.insert("code", code);
    // code is encoded only when it is present.
    QCOMPARE(error.toJson(), expected);
}

void AppModelsTests::rejectsMalformedSupabaseError_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failingKey");

    QTest::newRow("no message") << QByteArray(R"({"code": "42"})") << u"message"_s;
    QTest::newRow("null message") << QByteArray(R"({"message": null})") << u"message"_s;
    // A numeric code is rejected, not converted to text.
    QTest::newRow("numeric code") << QByteArray(R"({"message": "m", "code": 42})") << u"code"_s;
}

void AppModelsTests::rejectsMalformedSupabaseError()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, failingKey);

    const std::optional<DecodingError> error = decodingFailure<SupabaseError>(json);
    QVERIFY(error);
    QCOMPARE(error->codingPath(), failingKey);
}

void AppModelsTests::supabaseErrorIsThrowableWithItsMessage()
{
    try {
        // The second argument is the code. Because the handler catches KestrinError, SupabaseError
        // derives from it, and what() gives the message as UTF-8.
        throw SupabaseError(u"Invalid login credentials"_s, u"400"_s);
    } catch (const KestrinError &error) {
        QCOMPARE(error.description(), u"Invalid login credentials"_s);
        QCOMPARE(QString::fromUtf8(error.what()), u"Invalid login credentials"_s);
    }
}

void AppModelsTests::emptyResponseAcceptsAnyValue_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("object with fields") << QByteArray(R"({"ok": true, "id": 3})");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("text") << QByteArray(R"("done")");
    QTest::newRow("null") << QByteArray("null");
}

void AppModelsTests::emptyResponseAcceptsAnyValue()
{
    QFETCH(QByteArray, json);

    // Any JSON value decodes, even null, an array or plain text, and encoding always gives an
    // empty object.
    const EmptyResponse reply = EmptyResponse::fromJson(parseFixture(json));
    QCOMPARE(reply.toJson(), QJsonObject());
}

QTEST_GUILESS_MAIN(AppModelsTests)
#include "AppModelsTests.moc"
