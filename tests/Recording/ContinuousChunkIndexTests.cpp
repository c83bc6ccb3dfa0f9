/*
 * Fuzzes the parser for the continuous recorder's chunk index with 10,000 generated JSON inputs.
 * HostileIndexes builds each input from one seeded generator: a chunks object of random size whose
 * keys are mostly chunk-style names and whose values are mostly entry objects. The entries have
 * fields of odd types and edge-case times and counts, and the serialized text is sometimes cut
 * short or has one byte changed. The test parses each input with ContinuousChunkIndex::fromJson,
 * checks every entry that survives, and round-trips the result through toJson, comparing the two
 * with sameEntries.
 */
#include "Recording/ContinuousChunkFolder.h"
#include "Recording/ContinuousChunkIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Indexes as any program could write them, built from a fixed seed.
class HostileIndexes
{
public:
    // The same seed gives the same sequence of inputs. Every method below draws from m_random in
    // call order, so adding or reordering a draw changes every later input.
    explicit HostileIndexes(quint32 seed) : m_random(seed) {}

    QByteArray next()
    {
        QJsonObject chunks;
        // In 3% of inputs the object gets up to 2999 entries, otherwise up to 5, and a pick of
        // zero leaves it empty. Keys can repeat, and insert then overwrites the earlier value.
        for (int i = pick(chance(3) ? 3000 : 6); i > 0; --i)
            chunks.insert(name(), chance(90) ? QJsonValue(entry()) : value(2));
        QJsonObject index;
        // 5% of indexes have no chunks key at all, and 10% of the others hold a random value there
        // instead of the object.
        if (chance(95))
            index.insert(u"chunks"_s, chance(90) ? QJsonValue(chunks) : value(2));
        QByteArray json = QJsonDocument(index).toJson(chance(50) ? QJsonDocument::Compact : QJsonDocument::Indented);
        // Cutting at a random length below the size can leave JSON that no longer parses. The
        // isEmpty guard keeps pick from getting a bound of zero.
        if (chance(20) && !json.isEmpty())
            json.truncate(pick(int(json.size())));
        // One byte is replaced by any of 256 values, which can break the syntax or the UTF-8.
        if (chance(20) && !json.isEmpty())
            json[pick(int(json.size()))] = char(pick(256));
        return json;
    }

private:
    // pick(100) is uniform over 0 to 99, so chance(90) is true for 90 of the 100 values.
    bool chance(int percent) { return pick(100) < percent; }
    int pick(int below) { return int(m_random.bounded(quint32(below))); }

    QString hex(int digits)
    {
        QString made;
        for (int i = 0; i < digits; ++i)
            made.append(QChar(u"0123456789ABCDEF"[pick(16)]));
        return made;
    }

    QString name()
    {
        // 70% of names follow the chunk_ pattern of uppercase hex groups 8-4-4-4-12 long, with 4
        // and 8 leading the third and fourth groups. The rest come from a fixed list of other
        // shapes, including a relative path and an empty name.
        if (chance(70))
            return u"chunk_%1-%2-4%3-8%4-%5.m4a"_s.arg(hex(8), hex(4), hex(3), hex(3), hex(12));
        static const QStringList odd{u"chunk_.m4a"_s, u"../chunks.json"_s, u"chunk_x.m4a"_s, u""_s, u"notes.txt"_s};
        return odd[pick(int(odd.size()))];
    }

    QJsonValue time()
    {
        // Times include valid instants, both ends of the four-digit year range, an impossible
        // month and clock time, a non-UTC offset and an empty string. 15% of the time a random
        // value stands in their place.
        static const QStringList times{u"2026-05-01T10:00:00.000Z"_s, u"2099-01-01T00:00:00Z"_s,
                                       u"1970-01-01T00:00:00Z"_s,     u"0001-01-01T00:00:00Z"_s,
                                       u"9999-12-31T23:59:59.999Z"_s, u"2026-13-40T99:99:99Z"_s,
                                       u"2026-05-01T10:00:00+14:00"_s, u""_s};
        return chance(85) ? QJsonValue(times[pick(int(times.size()))]) : value(1);
    }

    QJsonValue count()
    {
        // Counts cover zero, negatives, both ends of a 32-bit int and one past the top, magnitudes
        // far beyond any integer, and a fraction.
        static const QList<double> edges{0, 1, 7, -1, -2147483648.0, 2147483647.0, 2147483648.0, 1e300, -1e300, 2.5};
        return chance(85) ? QJsonValue(edges[pick(int(edges.size()))]) : value(1);
    }

    QJsonObject entry()
    {
        // Each field is added only by chance, so entries without a start or without attempts reach
        // the parser.
        QJsonObject made;
        if (chance(90))
            made.insert(u"start"_s, time());
        if (chance(70))
            made.insert(u"end"_s, time());
        if (chance(80))
            made.insert(u"attempts"_s, count());
        if (chance(30))
            made.insert(u"final"_s, chance(80) ? QJsonValue(chance(50)) : value(1));
        if (chance(80))
            made.insert(u"user_id"_s, chance(80) ? QJsonValue(u"user-a"_s) : value(1));
        return made;
    }

    QJsonValue value(int depth)
    {
        // At depth 0 only null, a bool, a count or a name can come out. Above it, arrays and
        // objects with up to three children one level down are also possible, so value(2) nests at
        // most two containers deep.
        switch (pick(depth > 0 ? 6 : 4)) {
        case 0: return QJsonValue();
        case 1: return chance(50);
        case 2: return count();
        case 3: return name();
        case 4: {
            QJsonArray made;
            for (int i = pick(4); i > 0; --i)
                made.append(value(depth - 1));
            return made;
        }
        default: {
            QJsonObject made;
            for (int i = pick(4); i > 0; --i)
                made.insert(name(), value(depth - 1));
            return made;
        }
        }
    }

    QRandomGenerator m_random;
};

bool sameEntries(const QHash<QString, ContinuousChunkIndex::Entry> &a,
                 const QHash<QString, ContinuousChunkIndex::Entry> &b)
{
    // Equal sizes plus every key of a being found in b means the key sets match, because hash keys
    // are unique. Each pair is then compared on start, end, attempts, final and userId.
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || other->start != it->start || other->end != it->end || other->attempts != it->attempts
            || other->final != it->final || other->userId != it->userId)
            return false;
    }
    return true;
}

} // namespace

// The continuous recorder's chunks.json, read as whatever another program
// left in its place.
class ContinuousChunkIndexTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 10,000 inputs from a fixed seed: none crashes, every entry read is a
    // chunk with a start and a count of attempts of zero or more, and what
    // is written reads back the same.
    void randomInputsGiveValidEntries()
    {
        // Seed 48 fixes the inputs, so any failure repeats, and the first 300 bytes of the failing
        // input are printed.
        HostileIndexes inputs(48);
        qsizetype entries = 0;
        for (int i = 0; i < 10'000; ++i) {
            const QByteArray json = inputs.next();
            const QHash<QString, ContinuousChunkIndex::Entry> read = ContinuousChunkIndex::fromJson(json);
            for (auto it = read.cbegin(); it != read.cend(); ++it) {
                QVERIFY2(ContinuousChunkFolder::isChunkName(it.key()), qPrintable(it.key()));
                QVERIFY(it->start.isValid());
                QVERIFY(it->attempts >= 0);
            }
            entries += read.size();
            // Writing the parsed entries and reading them back must give the same hash, so every
            // field fromJson accepts has to survive toJson.
            QVERIFY2(sameEntries(ContinuousChunkIndex::fromJson(ContinuousChunkIndex::toJson(read)), read),
                     qPrintable(QString::fromUtf8(json.left(300))));
        }
        // More than 10,000 entries in total shows that the checks ran on real entries rather than
        // passing because every input was rejected.
        QVERIFY2(entries > 10'000, qPrintable(QString::number(entries)));
    }
};

QTEST_GUILESS_MAIN(ContinuousChunkIndexTests)
#include "ContinuousChunkIndexTests.moc"
