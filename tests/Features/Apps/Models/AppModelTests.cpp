/*
 * Pins down AppModel's value rules. fromItem builds a full model from a backend AppItem and a
 * build time, and displayName() and isBrowserApp() read the name. Equality compares every field,
 * and toJson() and fromJson() round-trip a model and reject malformed objects with DecodingError.
 * sample() gives one fully filled model, and each test copies it and changes only the fields it
 * checks.
 */
#include "Features/Apps/Models/AppModel.h"

#include "KestrinShared/Errors/DecodingError.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A fixed time with milliseconds, so createdAt can be compared exactly.
const QDateTime builtAt = QDateTime(QDate(2026, 12, 14), QTime(6, 30, 15, 123), Qt::UTC);

AppModel sample()
{
    // The AppItem arguments are used here as id, name, display name, connected flag and icon URL.
    return AppModel::fromItem(AppItem(u"app-7"_s, u"Google Calendar"_s, u"Google Calendar"_s, true,
                                      u"https://icons.example/cal.png"_s),
                              builtAt);
}

QJsonObject parse(const QByteArray &json)
{
    // Invalid JSON yields a null document, whose object() is empty.
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class AppModelTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buildsFromAnItem()
    {
        const AppModel model = sample();
        QCOMPARE(model.id, u"app-7"_s);
        // The model's name is derived from the item's name: it is lowered and each blank becomes
        // an underscore.
        QCOMPARE(model.name, u"google_calendar"_s);
        QCOMPARE(model.customDisplayName, std::optional<QString>(u"Google Calendar"_s));
        // fromItem fills in description and category; the description puts the display name into a
        // fixed sentence, as the blank case below shows with an empty one.
        QCOMPARE(model.description, u"Connect your Google Calendar account"_s);
        QCOMPARE(model.category, u"Integrations"_s);
        QCOMPARE(model.iconUrl, std::optional<QString>(u"https://icons.example/cal.png"_s));
        QVERIFY(model.isConnected);
        QCOMPARE(model.createdAt, builtAt);
        // Lists start empty and the connection type is oauth.
        QVERIFY(model.features.isEmpty() && model.permissions.isEmpty() && model.tools.isEmpty());
        QCOMPARE(model.connectionType, AppModel::ConnectionType::oauth);

        // Without a build time fromItem still works; an empty display name stays an empty string
        // rather than nullopt, and a missing icon stays nullopt.
        const AppModel blank = AppModel::fromItem(AppItem(u"a"_s, u"My  App"_s, QString(), false, std::nullopt));
        QCOMPARE(blank.customDisplayName, std::optional<QString>(QString()));
        QCOMPARE(blank.description, u"Connect your  account"_s);
        // Two blanks give two underscores: runs of blanks are not collapsed.
        QCOMPARE(blank.name, u"my__app"_s);
        QCOMPARE(blank.iconUrl, std::nullopt);
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("custom");
        QTest::addColumn<QString>("shown");

        // A non-empty custom name is shown as it is; otherwise the name is split only at blanks
        // and tabs, each word gets an upper first letter and a lower rest, and then underscores
        // become blanks, so some_name gives Some name, not Some Name.
        QTest::newRow("custom name wins") << u"google_calendar"_s << std::optional<QString>(u"Google Calendar"_s)
                                          << u"Google Calendar"_s;
        QTest::newRow("empty custom falls back") << u"google_calendar"_s << std::optional<QString>(QString())
                                                 << u"Google calendar"_s;
        QTest::newRow("underscore is no word break") << u"google_calendar"_s << std::optional<QString>()
                                                     << u"Google calendar"_s;
        // Separators are kept as they are, and wORLD becomes World because the rest of each word
        // is lowered.
        QTest::newRow("blanks split words") << u"hello wORLD"_s << std::optional<QString>() << u"Hello World"_s;
        QTest::newRow("tab splits words") << u"a\tbc"_s << std::optional<QString>() << u"A\tBc"_s;
        QTest::newRow("upper case lowered") << u"GITHUB"_s << std::optional<QString>() << u"Github"_s;
        QTest::newRow("empty name") << QString() << std::optional<QString>() << QString();
        // The underscore is the word's first character, so nothing is upper-cased, and it turns
        // into a leading blank.
        QTest::newRow("leading underscore") << u"_x_y"_s << std::optional<QString>() << u" x y"_s;
    }

    void displayName()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, custom);
        QFETCH(QString, shown);
        AppModel model = sample();
        model.name = name;
        model.customDisplayName = custom;
        QCOMPARE(model.displayName(), shown);
    }

    void browserAppIsTheExactName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("browser");
        // The browser app is the whole name compared case-insensitively, so plurals and prefixes
        // are ordinary apps.
        QTest::newRow("lower") << u"browser"_s << true;
        QTest::newRow("capitalised") << u"Browser"_s << true;
        QTest::newRow("upper") << u"BROWSER"_s << true;
        QTest::newRow("plural") << u"browsers"_s << false;
        QTest::newRow("prefix") << u"browser_use"_s << false;
    }

    void browserAppIsTheExactName()
    {
        QFETCH(QString, name);
        QFETCH(bool, browser);
        AppModel model = sample();
        model.name = name;
        QCOMPARE(model.isBrowserApp(), browser);
    }

    void equalityComparesEveryFieldIdentityOnlyTheId()
    {
        const AppModel model = sample();
        AppModel later = model;
        // One millisecond apart makes the models unequal, while their ids still match.
        later.createdAt = model.createdAt.addMSecs(1);
        QVERIFY(model != later);
        QCOMPARE(model.id, later.id);

        AppModel other = model;
        QCOMPARE(other, model);
        other.tools = {u"send"_s};
        QVERIFY(other != model);
        // Reset to the sample before each change, so only one field differs at each check.
        other = model;
        other.iconUrl.reset();
        QVERIFY(other != model);
        other = model;
        other.connectionType = AppModel::ConnectionType::apiKey;
        QVERIFY(other != model);
    }

    void codesToAndFromJson()
    {
        AppModel model = sample();
        model.tools = {u"create_event"_s};
        model.connectionType = AppModel::ConnectionType::apiKey;
        const QJsonObject json = model.toJson();
        // apiKey is written as api_key, and decoding must give back an equal model, createdAt
        // included to the millisecond.
        QCOMPARE(json.value(u"connectionType"_s).toString(), u"api_key"_s);
        QCOMPARE(json.value(u"isConnected"_s).toBool(), true);
        QCOMPARE(AppModel::fromJson(json), model);

        AppModel bare = sample();
        bare.customDisplayName.reset();
        bare.iconUrl.reset();
        const QJsonObject bareJson = bare.toJson();
        // Absent optionals are left out of the JSON rather than written as null, and they decode
        // back to nullopt.
        QVERIFY(!bareJson.contains(u"customDisplayName"_s));
        QVERIFY(!bareJson.contains(u"iconUrl"_s));
        QCOMPARE(AppModel::fromJson(bareJson), bare);
    }

    void decodingRejectsBadObjects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // Every required field except connectionType; each row closes the object with its own
        // ending.
        const QByteArray base = R"({"id":"a","name":"n","description":"d","category":"c","isConnected":false,)"
                                R"("createdAt":1000,"features":[],"permissions":[],"tools":[])";
        QTest::newRow("oauth") << base + R"(,"connectionType":"oauth"})" << true;
        // A null iconUrl is accepted and decodes as nullopt.
        QTest::newRow("null icon") << base + R"(,"iconUrl":null,"connectionType":"oauth"})" << true;
        // Only known connection types decode; a missing type is rejected rather than given a
        // default.
        QTest::newRow("unknown type") << base + R"(,"connectionType":"browser"})" << false;
        QTest::newRow("no type") << base + "}" << false;
        // tools is required, even though an empty list is accepted.
        QTest::newRow("no tools") << QByteArray(R"({"id":"a","name":"n","description":"d","category":"c",)"
                                                R"("isConnected":false,"createdAt":1,"features":[],"permissions":[],)"
                                                R"("connectionType":"oauth"})")
                                  << false;
        // List items must be strings; a single number rejects the whole object.
        QTest::newRow("number in a list") << QByteArray(base).replace(R"("tools":[])", R"("tools":[1])")
                                                 + R"(,"connectionType":"oauth"})"
                                          << false;
    }

    void decodingRejectsBadObjects()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        // Stays true unless fromJson throws DecodingError; any other exception escapes to Qt Test
        // and fails the row.
        bool decoded = true;
        try {
            const AppModel model = AppModel::fromJson(parse(json));
            // Every row that decodes has no icon or a null one, so nullopt is expected whenever
            // decoding succeeds.
            QCOMPARE(model.iconUrl, std::nullopt);
        } catch (const DecodingError &) {
            decoded = false;
        }
        QCOMPARE(decoded, decodes);
    }
};

QTEST_GUILESS_MAIN(AppModelTests)
#include "AppModelTests.moc"
