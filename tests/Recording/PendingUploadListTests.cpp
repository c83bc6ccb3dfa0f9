/*
 * Checks how PendingUploadList reads and cleans a meeting's list. Its inputs are hand-written
 * damaged lists, a list crowded with unknown names, files at and just past the size bound, and
 * 10,000 generated inputs. faultOf states the rules a cleaned list must meet apart from the code
 * under test, and is applied to every list that reads. HostileLists makes the generated inputs
 * from a seeded generator, so a failing input comes back the same on every run.
 */
#include "Recording/MeetingFolder.h"
#include "Recording/PendingMeetingUploads.h"
#include "Recording/PendingUploadList.h"

#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// In sending order; faultOf uses each step's index here to require pending in this order with no
// repeats.
const QStringList knownSteps{PendingMeetingUploads::diarizationStep, PendingMeetingUploads::recordingUploadStep,
                             PendingMeetingUploads::completionReportStep};

// What any program could write into the list, built from a fixed seed.
class HostileLists
{
public:
    explicit HostileLists(quint32 seed) : m_random(seed) {}

    // Each key appears with its own chance and is usually well-typed, otherwise any value. One
    // output in five is then cut short at a random byte and one in five has a byte overwritten, so
    // some no longer parse.
    QByteArray next()
    {
        QJsonObject list;
        if (chance(90))
            list.insert(u"pending"_s, chance(85) ? QJsonValue(names()) : value(2));
        if (chance(70))
            list.insert(u"attempts"_s, chance(85) ? QJsonValue(counts()) : value(2));
        if (chance(60))
            list.insert(u"user_id"_s, chance(80) ? QJsonValue(u"user-1"_s) : value(1));
        if (chance(30))
            list.insert(text(), value(3));
        QByteArray json = chance(50) ? QJsonDocument(list).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(list).toJson(QJsonDocument::Indented);
        // Cut short or damaged, as a full disk or another program leaves it.
        if (chance(20) && !json.isEmpty())
            json.truncate(pick(int(json.size())));
        if (chance(20) && !json.isEmpty())
            json[pick(int(json.size()))] = char(pick(256));
        return json;
    }

private:
    // True with the given percentage, as pick(100) is uniform over 0 to 99.
    bool chance(int percent) { return pick(100) < percent; }
    int pick(int below) { return int(m_random.bounded(quint32(below))); }

    // Up to 11 code units, each a lowercase letter or any unit below 0xD800, which keeps surrogate
    // halves out.
    QString text()
    {
        QString made;
        const int length = pick(12);
        for (int i = 0; i < length; ++i)
            made.append(QChar(char16_t(pick(2) ? u'a' + pick(26) : pick(0xD800))));
        return made;
    }

    // Mostly edge counts: around the cap, negative, fractional, beyond int's range, and too large
    // or small to be a count; otherwise any value.
    QJsonValue count()
    {
        static const QList<double> edges{0,    1,    4,   5,   6,   -1,  -1'000'000, 2.5,  -0.5, 1e300, -1e300,
                                         2147483647.0, 2147483648.0, -2147483649.0, 9007199254740993.0, 1e-300};
        if (chance(70))
            return edges[pick(int(edges.size()))];
        return value(1);
    }

    QJsonValue name()
    {
        if (chance(40))
            return knownSteps[pick(int(knownSteps.size()))];
        if (chance(70))
            return text();
        return value(1);
    }

    QJsonArray names()
    {
        QJsonArray made;
        // One list in twenty holds 2000 to 4999 names, enough for a slow removal to show.
        const int length = chance(5) ? 2000 + pick(3000) : pick(8);
        for (int i = 0; i < length; ++i)
            made.append(name());
        return made;
    }

    QJsonObject counts()
    {
        QJsonObject made;
        const int length = pick(5);
        for (int i = 0; i < length; ++i)
            made.insert(chance(70) ? knownSteps[pick(int(knownSteps.size()))] : text(), count());
        return made;
    }

    QJsonValue value(int depth)
    {
        // At depth 0 pick(5) never reaches the array and object cases, and each nested value gets
        // one less depth, so nesting is bounded.
        switch (pick(depth > 0 ? 7 : 5)) {
        case 0: return QJsonValue();
        case 1: return chance(50);
        case 2: return count();
        case 3: return text();
        case 4: return knownSteps[pick(int(knownSteps.size()))];
        case 5: {
            QJsonArray made;
            for (int i = pick(4); i > 0; --i)
                made.append(value(depth - 1));
            return made;
        }
        default: {
            QJsonObject made;
            for (int i = pick(4); i > 0; --i)
                made.insert(text(), value(depth - 1));
            return made;
        }
        }
    }

    QRandomGenerator m_random;
};

// The state a cleaned list must be in, whatever came in; empty when it is.
QString faultOf(const QJsonObject &list)
{
    if (!list.value(u"pending"_s).isArray())
        return u"no pending array"_s;
    qsizetype previous = -1;
    for (const QJsonValue &name : list.value(u"pending"_s).toArray()) {
        // A non-string reads as an empty string, so it, like any unknown name, has index -1 and
        // fails against the starting previous of -1; a repeat or an earlier step fails by not
        // rising.
        const qsizetype step = knownSteps.indexOf(name.toString());
        if (!name.isString() || step <= previous)
            return u"pending holds an unknown, repeated or misplaced name"_s;
        previous = step;
    }
    if (list.contains(u"attempts"_s)) {
        const QJsonObject attempts = list.value(u"attempts"_s).toObject();
        if (attempts.isEmpty())
            return u"an empty attempts object"_s;
        for (auto it = attempts.begin(); it != attempts.end(); ++it) {
            if (!list.value(u"pending"_s).toArray().contains(it.key()))
                return u"attempts for a step not owed: "_s + it.key();
            const double count = it.value().toDouble(-1);
            if (count != double(int(count)) || count < 1 || count > PendingMeetingUploads::maxAttempts)
                return u"attempts out of range"_s;
        }
    }
    // Whatever the stored counts, attemptsAt must answer within 0 to maxAttempts for every known
    // step.
    for (const QString &step : knownSteps) {
        const int attempts = PendingUploadList::attemptsAt(list, step);
        if (attempts < 0 || attempts > PendingMeetingUploads::maxAttempts)
            return u"attemptsAt out of range"_s;
    }
    return {};
}

} // namespace

// A meeting's list of owed uploads, read as whatever another program left in
// its place: known steps once each, counts within the cap, size bounded.
class PendingUploadListTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileListsAreCleaned_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("diarizationAttempts");

        const QStringList all = knownSteps;
        QTest::newRow("as written") << QByteArray(R"({"pending":["diarization","recording_upload","completion_report"],"attempts":{"diarization":2}})")
                                    << all << 0 << 2;
        // A negative count would lift the five-attempt cap for ever.
        QTest::newRow("negative count") << QByteArray(R"({"pending":["diarization"],"attempts":{"diarization":-1000000}})")
                                        << QStringList{u"diarization"_s} << 0 << 0;
        // 1e300 is clamped to the cap.
        QTest::newRow("huge count") << QByteArray(R"({"pending":["diarization"],"attempts":{"diarization":1e300}})")
                                    << QStringList{u"diarization"_s} << 0 << PendingMeetingUploads::maxAttempts;
        // 2.7 reads as 2 attempts.
        QTest::newRow("fractional count") << QByteArray(R"({"pending":["diarization"],"attempts":{"diarization":2.7}})")
                                          << QStringList{u"diarization"_s} << 0 << 2;
        // A count written as text counts as none.
        QTest::newRow("count as text") << QByteArray(R"({"pending":["diarization"],"attempts":{"diarization":"4"}})")
                                       << QStringList{u"diarization"_s} << 0 << 0;
        // Of seven names, diarization and completion_report stay, in sending order; "weird", 7,
        // null, the second completion_report and the object make the five dropped.
        QTest::newRow("unknown, repeated and odd names")
            << QByteArray(R"({"pending":["weird","completion_report",7,null,"completion_report",{"a":1},"diarization"]})")
            << QStringList{u"diarization"_s, u"completion_report"_s} << 5 << 0;
        // A pending that is not an array becomes an empty one and counts as one dropped name.
        QTest::newRow("pending no array") << QByteArray(R"({"pending":"diarization"})") << QStringList() << 1 << 0;
        // An attempts value that is not an object counts as no attempts and drops no name.
        QTest::newRow("attempts no object")
            << QByteArray(R"({"pending":["diarization"],"attempts":[5]})") << QStringList{u"diarization"_s} << 0 << 0;
    }

    void hostileListsAreCleaned()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, pending);
        QFETCH(int, dropped);
        QFETCH(int, diarizationAttempts);
        const PendingUploadList::Read read = PendingUploadList::fromJson(json);
        // Each row is valid JSON, so each must give a list not marked damaged.
        QVERIFY(read.list);
        QVERIFY(!read.damaged);
        QCOMPARE(read.list->value(u"pending"_s).toArray().toVariantList(), QVariant(pending).toList());
        QCOMPARE(read.droppedNames, dropped);
        QCOMPARE(PendingUploadList::attemptsAt(*read.list, PendingMeetingUploads::diarizationStep), diarizationAttempts);
        QVERIFY2(faultOf(*read.list).isEmpty(), qPrintable(faultOf(*read.list)));
    }

    // Tens of thousands of names cost one pass, not one pass each.
    void manyUnknownNamesAreDroppedInOnePass()
    {
        QJsonArray names;
        for (int i = 0; i < 100'000; ++i)
            names.append(u"step-%1"_s.arg(i));
        names.append(PendingMeetingUploads::recordingUploadStep);
        const QByteArray json = QJsonDocument(QJsonObject{{u"pending"_s, names}}).toJson(QJsonDocument::Compact);
        QElapsedTimer clock;
        clock.start();
        const PendingUploadList::Read read = PendingUploadList::fromJson(json);
        // Generous for a loaded machine: the quadratic removal took minutes.
        QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(read.droppedNames, 100'000);
        QCOMPARE(read.list->value(u"pending"_s).toArray(), QJsonArray{PendingMeetingUploads::recordingUploadStep});
    }

    // A file over the bound is not read at all, and stays as it is.
    void anOversizedFileIsNotRead()
    {
        const QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(MeetingFolder::pendingFile);
        QByteArray json = R"({"pending":["diarization"],"user_id":"user-1"})";
        QVERIFY(TestFiles::writeFile(path, json, 0600));
        QVERIFY(PendingUploadList::read(folder.path()).list);

        // Padding to one byte past maxFileBytes must give tooLarge and no list, and must leave the
        // file untouched.
        json.append(QByteArray(PendingUploadList::maxFileBytes + 1 - json.size(), ' '));
        QVERIFY(TestFiles::writeFile(path, json, 0600));
        const PendingUploadList::Read read = PendingUploadList::read(folder.path());
        QVERIFY(read.tooLarge);
        QVERIFY(!read.list);
        QCOMPARE(TestFiles::readFile(path), json);
        // At the bound exactly it is still read.
        json.chop(1);
        QVERIFY(TestFiles::writeFile(path, json, 0600));
        QVERIFY(PendingUploadList::read(folder.path()).list);
    }

    // 10,000 inputs from a fixed seed: none crashes, each reads as no list or
    // as a clean one, and cleaning a clean list changes nothing.
    void randomInputsGiveACleanListOrNone()
    {
        // The fixed seed gives the same 10,000 inputs on every run.
        HostileLists inputs(48);
        int lists = 0;
        for (int i = 0; i < 10'000; ++i) {
            const QByteArray json = inputs.next();
            const PendingUploadList::Read read = PendingUploadList::fromJson(json);
            // A list comes back exactly when the input is not marked damaged.
            QCOMPARE(bool(read.list), !read.damaged);
            if (!read.list)
                continue;
            ++lists;
            const QString fault = faultOf(*read.list);
            QVERIFY2(fault.isEmpty(), qPrintable(fault + u" after "_s + QString::fromUtf8(json.left(300))));
            int droppedAgain = -1;
            // Cleaning a cleaned list returns it unchanged and drops nothing.
            QCOMPARE(PendingUploadList::cleaned(*read.list, &droppedAgain), *read.list);
            QCOMPARE(droppedAgain, 0);
        }
        // The inputs reach the cleaning, not only the parser's refusal.
        QVERIFY2(lists > 5'000, qPrintable(QString::number(lists)));
    }
};

QTEST_GUILESS_MAIN(PendingUploadListTests)
#include "PendingUploadListTests.moc"
