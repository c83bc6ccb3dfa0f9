/*
 * Checks StatusConfig's JSON encoding and StatusManager's lookups between status ids and display
 * names. A StatusConfig is an id and a display name that must round-trip through toJson and
 * fromJson, and fromJson must reject malformed objects with DecodingError. A default-built
 * StatusManager holds four statuses and maps loosely written ids or names onto them.
 */
#include "Features/Tasks/StatusConfig.h"
#include "Features/Tasks/StatusManager.h"

#include "KestrinShared/Errors/DecodingError.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// The task-status name table and its one record's JSON form.
class StatusManagerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void configRoundTrip()
    {
        const StatusConfig config(u"in_progress"_s, u"In Progress"_s);
        const QJsonObject json = config.toJson();
        // QJsonObject keeps its keys sorted, so the expected list is alphabetical. It also proves
        // the object has exactly these two keys, both in camelCase.
        QCOMPARE(json.keys(), (QStringList{u"displayName"_s, u"id"_s}));
        QCOMPARE(json.value(u"id"_s).toString(), u"in_progress"_s);
        QCOMPARE(json.value(u"displayName"_s).toString(), u"In Progress"_s);
        QCOMPARE(StatusConfig::fromJson(json), config);
    }

    void configRejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Each row breaks one rule: a missing key, a number where a string is needed, a null, or
        // the snake_case spelling in place of displayName.
        QTest::newRow("no displayName") << QByteArray(R"({"id":"completed"})");
        QTest::newRow("number id") << QByteArray(R"({"id":3,"displayName":"Done"})");
        QTest::newRow("null name") << QByteArray(R"({"id":"completed","displayName":null})");
        QTest::newRow("snake-case key") << QByteArray(R"({"id":"completed","display_name":"Done"})");
    }

    void configRejects()
    {
        QFETCH(QByteArray, json);
        // The bytes are parsed into a document, and its top-level object is what fromJson must
        // refuse.
        QVERIFY_THROWS_EXCEPTION(DecodingError, StatusConfig::fromJson(QJsonDocument::fromJson(json).object()));
    }

    void table()
    {
        const StatusManager manager;
        QStringList ids;
        QStringList names;
        for (const StatusConfig &config : manager.allStatuses()) {
            ids << config.id();
            names << config.displayName();
        }
        // allStatuses keeps a fixed order: not started, in progress, completed, cancelled.
        QCOMPARE(ids, (QStringList{u"not_started"_s, u"in_progress"_s, u"completed"_s, u"cancelled"_s}));
        QCOMPARE(names, (QStringList{u"Not Started"_s, u"In Progress"_s, u"Completed"_s, u"Cancelled"_s}));
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("known") << u"not_started"_s << u"Not Started"_s;
        // An id written with capitals and a hyphen still finds its name. An unknown id is shown as
        // given, and an empty one stays empty.
        QTest::newRow("other spelling") << u"In-Progress"_s << u"In Progress"_s;
        QTest::newRow("unknown shown as given") << u"Blocked Now"_s << u"Blocked Now"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void displayName()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(StatusManager().displayName(id), expected);
    }

    void statusId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("id") << u"completed"_s << u"completed"_s;
        QTest::newRow("id in capitals") << u"CANCELLED"_s << u"cancelled"_s;
        // Both ids and display names are accepted, in any letter case, with surrounding blanks
        // trimmed.
        QTest::newRow("display name") << u"In Progress"_s << u"in_progress"_s;
        QTest::newRow("display name, other case") << u"not started"_s << u"not_started"_s;
        QTest::newRow("blanks around") << u"  Completed "_s << u"completed"_s;
        QTest::newRow("unknown") << u"blocked"_s << QString();
    }

    void statusId()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // value_or maps "no status" to an empty string, which matches the empty expectation of the
        // "unknown" row.
        QCOMPARE(StatusManager().statusId(text).value_or(QString()), expected);
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("already") << u"in_progress"_s << u"in_progress"_s;
        // Normalizing lowers the case and turns hyphens, blanks and tabs into underscores, as
        // "In-Progress" to "in_progress" shows.
        QTest::newRow("hyphen") << u"In-Progress"_s << u"in_progress"_s;
        QTest::newRow("blank") << u"Not Started"_s << u"not_started"_s;
        QTest::newRow("tab") << u"not\tstarted"_s << u"not_started"_s;
    }

    void normalize()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(StatusManager::normalizeStatusId(id), expected);
    }
};

QTEST_GUILESS_MAIN(StatusManagerTests)
#include "StatusManagerTests.moc"
