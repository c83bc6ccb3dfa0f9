/*
 * Checks that SupabaseHttp gives up on a reply body that never ends. A FakeBackend serves an
 * endless JSON body, either chunked with no length or under an announced length of 4 GiB. The
 * request must fail with DataLengthExceedsMaximum and log exactly one network warning naming the
 * 32 MiB limit. The server must then see the endless reply closed.
 */
#include "Platform/Supabase/SupabaseHttp.h"

#include "Platform/Network/TransportError.h"

#include "FakeBackend.h"
#include "LogCapture.h"
#include "WaitForTask.h"

#include <QTest>

using namespace Qt::StringLiterals;

class SupabaseHttpTests : public QObject
{
    Q_OBJECT

private:
    FakeBackend m_server;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }

    void endlessReplyIsDropped_data()
    {
        // -1 stands for a chunked body with no announced length.
        QTest::addColumn<qint64>("announcedLength"); // -1: chunked, no length

        QTest::newRow("endless stream") << qint64(-1);
        // 4 << 30 bytes is 4 GiB, far over the 32 MiB limit, so the announced length alone cannot
        // be relied on to end the read.
        QTest::newRow("endless under a huge length") << (qint64(4) << 30);
    }

    // A broken or hostile project server costs no more than the limit.
    void endlessReplyIsDropped()
    {
        QFETCH(qint64, announcedLength);
        FakeBackend::Reply endless = FakeBackend::Reply::json(200, QByteArray(64 * 1024, ' '));
        endless.endlessBody = true;
        endless.announcedLength = announcedLength;
        m_server.on("GET", u"/auth/v1/user"_s, endless);
        const SupabaseHttp http(QUrl(m_server.baseUrl()), u"anon-key"_s);
        LogCapture capture;

        const auto outcome = settleTask(SupabaseHttp::send(http.request("GET", http.endpoint(u"/auth/v1/user"_s))));
        const auto *error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), TransportError::DataLengthExceedsMaximum);
        QCOMPARE(capture.messages(Logger::Level::Warning, Logger::Category::Network),
                 QStringList{u"Dropped the reply from 127.0.0.1: its body is over the limit of %1 bytes"_s.arg(
                     qint64(32) << 20)});
        // The server notices the dropped connection only after some delay, so the count of open
        // endless replies is polled for up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.endlessRepliesOpen(), 0, 30'000);
    }
};

QTEST_GUILESS_MAIN(SupabaseHttpTests)
#include "SupabaseHttpTests.moc"
