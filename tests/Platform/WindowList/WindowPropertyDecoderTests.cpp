#include "Platform/WindowList/WindowPropertyDecoder.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

Q_DECLARE_METATYPE(PropertyReply)

namespace {

constexpr quint32 string = 31;
constexpr quint32 utf8String = 300;
constexpr quint32 hiddenAtom = 400;

PropertyReply reply(quint32 type, quint8 format, const QByteArray &value)
{
    return PropertyReply{type, format, value, false};
}

QByteArray items(const QList<quint32> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.constData()), values.size() * 4);
}

// A reply as a hostile client may leave it: any type, any format, any bytes.
PropertyReply randomReply(QRandomGenerator &random)
{
    static const quint32 types[] = {0, string, utf8String, 6, 33, 0xffffffffu};
    static const quint8 formats[] = {0, 8, 16, 32, 7, 255};
    PropertyReply read;
    read.type = types[random.bounded(6)];
    read.format = formats[random.bounded(6)];
    // Mostly short, now and then far over every bound.
    const int length = random.bounded(10) == 0 ? random.bounded(40'000) : random.bounded(64);
    read.value.resize(length);
    for (char &byte : read.value) {
        // Sometimes UTF-8 lead and continuation bytes only, to cut inside characters.
        byte = char(random.bounded(4) == 0 ? 0x80 + random.bounded(0x80) : random.bounded(256));
    }
    read.cut = random.bounded(2) == 0;
    return read;
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

// What the window list makes of the properties other clients put on their
// windows, whatever they put there.
class WindowPropertyDecoderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titles_data()
    {
        QTest::addColumn<PropertyReply>("netName");
        QTest::addColumn<PropertyReply>("wmName");
        QTest::addColumn<QString>("title");
        const QByteArray euros = QString(2000, QChar(0x20AC)).toUtf8();
        QTest::newRow("_NET_WM_NAME first") << reply(utf8String, 8, "Plans") << reply(string, 8, "Old") << "Plans";
        QTest::newRow("WM_NAME in Latin-1") << PropertyReply() << reply(string, 8, "Caf\xe9") << QStringLiteral("Caf\u00e9");
        QTest::newRow("WM_NAME as UTF-8") << PropertyReply() << reply(utf8String, 8, "Caf\xc3\xa9") << QStringLiteral("Caf\u00e9");
        QTest::newRow("empty _NET_WM_NAME") << reply(utf8String, 8, "") << reply(string, 8, "Old") << "Old";
        QTest::newRow("not 8-bit") << reply(utf8String, 32, "Plan") << reply(string, 16, "Ol") << "";
        QTest::newRow("cut where a character begins")
            << reply(utf8String, 8, euros) << PropertyReply() << QString(1365, QChar(0x20AC));
        QTest::newRow("Latin-1 cut") << PropertyReply() << reply(string, 8, QByteArray(9000, 'a'))
                                     << QString(4096, QLatin1Char('a'));
    }

    void titles()
    {
        QFETCH(PropertyReply, netName);
        QFETCH(PropertyReply, wmName);
        QFETCH(QString, title);
        QCOMPARE(WindowPropertyDecoder::title(netName, wmName, WindowPropertyDecoder::Atoms{string, hiddenAtom}), title);
    }

    void properties_data()
    {
        QTest::addColumn<PropertyReply>("wmClass");
        QTest::addColumn<PropertyReply>("pid");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("className");
        QTest::addColumn<qint64>("pidRead");
        QTest::newRow("well formed") << reply(string, 8, QByteArray("notes\0Notes\0", 12))
                                     << reply(6, 32, items({4242})) << "notes" << "Notes" << qint64(4242);
        QTest::newRow("no NUL at the end") << reply(string, 8, QByteArray("notes\0Notes", 11))
                                           << reply(6, 32, items({1, 2})) << "notes" << "Notes" << qint64(1);
        QTest::newRow("instance alone") << reply(string, 8, "notes") << reply(6, 32, items({0})) << "notes" << ""
                                        << qint64(0);
        QTest::newRow("negative pid") << PropertyReply() << reply(6, 32, items({0x80000000u})) << "" << ""
                                      << qint64(0);
        QTest::newRow("pid too short") << PropertyReply() << reply(6, 32, "ab") << "" << "" << qint64(0);
        QTest::newRow("pid as bytes") << PropertyReply() << reply(6, 8, "abcd") << "" << "" << qint64(0);
    }

    void properties()
    {
        QFETCH(PropertyReply, wmClass);
        QFETCH(PropertyReply, pid);
        QFETCH(QString, instance);
        QFETCH(QString, className);
        QFETCH(qint64, pidRead);
        QCOMPARE(WindowPropertyDecoder::wmClass(wmClass), std::make_pair(instance, className));
        QCOMPARE(WindowPropertyDecoder::pid(pid), pidRead);
    }

    void windowListsKeepTheFrontMost()
    {
        QList<quint32> stacking;
        for (quint32 i = 1; i <= 5000; ++i)
            stacking.append(i);
        const QList<quint32> kept = WindowPropertyDecoder::ids(reply(33, 32, items(stacking)));
        QCOMPARE(kept.size(), WindowPropertyDecoder::mostWindows);
        QCOMPARE(kept.last(), 5000u);
        QCOMPARE(WindowPropertyDecoder::ids(reply(33, 8, items(stacking))), QList<quint32>());
        QVERIFY(WindowPropertyDecoder::holdsAtom(reply(4, 32, items({1, hiddenAtom})), hiddenAtom));
        // Past the first few dozen atoms nothing is looked at.
        QList<quint32> state(100, 1);
        state.append(hiddenAtom);
        QVERIFY(!WindowPropertyDecoder::holdsAtom(reply(4, 32, items(state)), hiddenAtom));
    }

    // 10,000 windows of random properties, the same each run: nothing
    // crashes, everything read stays within its bound.
    void randomRepliesStayBounded()
    {
        QRandomGenerator random(48);
        const WindowPropertyDecoder::Atoms atoms{string, hiddenAtom};
        for (int round = 0; round < 10'000; ++round) {
            WindowPropertyDecoder::Replies replies;
            for (PropertyReply *one : {&replies.netName, &replies.wmName, &replies.wmClass, &replies.pid, &replies.state,
                                       &replies.transientFor, &replies.gtkApplicationId, &replies.kdeDesktopFile})
                *one = randomReply(random);
            bool hidden = false;
            const WindowInfo info = WindowPropertyDecoder::windowInfo(quint32(round), replies, atoms, &hidden);
            QVERIFY(info.title.size() <= WindowPropertyDecoder::longestTitle);
            QVERIFY(info.wmInstance.size() + info.wmClass.size() <= WindowPropertyDecoder::longestName);
            QVERIFY(info.pid >= 0 && info.pid <= 0x7fffffff);
            QVERIFY(WindowPropertyDecoder::ids(replies.transientFor).size() <= WindowPropertyDecoder::mostWindows);
            (void)WindowPropertyDecoder::firstId(replies.transientFor);
            (void)WindowPropertyDecoder::text(replies.gtkApplicationId, atoms, WindowPropertyDecoder::longestName);

            // A prefix of valid UTF-8 is valid UTF-8, and as long as it may be.
            const QByteArray valid = QString::fromUtf8(replies.netName.value).toUtf8();
            const qsizetype longest = random.bounded(64);
            const QByteArray prefix = WindowPropertyDecoder::utf8Prefix(valid, longest);
            QVERIFY(prefix.size() <= longest);
            QVERIFY(valid.startsWith(prefix));
            QVERIFY(isValidUtf8(prefix));
            QVERIFY(prefix.size() >= std::min(longest, valid.size()) - 3);
        }
    }
};

QTEST_GUILESS_MAIN(WindowPropertyDecoderTests)
#include "WindowPropertyDecoderTests.moc"
