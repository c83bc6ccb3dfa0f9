#include "App/SingleInstanceGuard.h"

#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QLocalSocket>

#include <chrono>
#include <future>

namespace {
bool isReady(const std::future<bool> &future)
{
    return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}
} // namespace

class ShellSingleInstanceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }

    void laterLaunchHandsItsMessageToTheFirst_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("sign-in link") << QStringLiteral("kestrin://auth-callback?code=abc#access_token=xyz");
        QTest::newRow("show") << SingleInstanceGuard::showMessage;
    }

    void laterLaunchHandsItsMessageToTheFirst()
    {
        QFETCH(QString, message);
        const QString name = m_dir.filePath(QStringLiteral("guard.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstanceGuard::messageReceived);

        // The later launch blocks while it waits for the answer, as a fresh
        // process would; the first one answers from its event loop.
        std::future<bool> forwarded = std::async(std::launch::async, [name, message] {
            return SingleInstanceGuard(name).forwardToRunningInstance(message);
        });
        QTRY_VERIFY(isReady(forwarded));
        QVERIFY(forwarded.get());
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), message);
    }

    void onlyTheUserMayConnect()
    {
        const QString name = m_dir.filePath(QStringLiteral("private.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QCOMPARE(QFile::permissions(name) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void nobodyListening()
    {
        const QString name = m_dir.filePath(QStringLiteral("none.sock"));
        QVERIFY(!SingleInstanceGuard(name).forwardToRunningInstance(QStringLiteral("show"), 200));
    }

    // A crashed run leaves its socket file behind: the next launch finds
    // nobody answering, clears it and becomes the first instance.
    void staleSocketIsReplaced()
    {
        const QString name = m_dir.filePath(QStringLiteral("stale.sock"));
        // QLocalServer removes its file on close; put a dead one back as a crash would leave it.
        {
            QLocalServer leftBehind;
            QVERIFY(leftBehind.listen(name));
            QVERIFY(QFile::exists(name));
            const QString kept = name + QStringLiteral(".kept");
            QVERIFY(QFile::rename(name, kept));
            leftBehind.close();
            QVERIFY(QFile::rename(kept, name));
        }
        QVERIFY(!SingleInstanceGuard(name).forwardToRunningInstance(QStringLiteral("show"), 200));
        SingleInstanceGuard next(name);
        QVERIFY(next.listen());
        QSignalSpy received(&next, &SingleInstanceGuard::messageReceived);
        std::future<bool> forwarded = std::async(std::launch::async, [name] {
            return SingleInstanceGuard(name).forwardToRunningInstance(QStringLiteral("show"));
        });
        QTRY_VERIFY(isReady(forwarded));
        QVERIFY(forwarded.get());
        QCOMPARE(received.size(), 1);
    }

    // A peer that keeps writing without ending its message is cut off.
    void oversizedMessageIsDropped()
    {
        const QString name = m_dir.filePath(QStringLiteral("big.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstanceGuard::messageReceived);
        std::future<bool> cutOff = std::async(std::launch::async, [name] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(2000))
                return false;
            socket.write(QByteArray(SingleInstanceGuard::maxMessageBytes + 10, 'a'));
            socket.waitForBytesWritten(2000);
            return socket.waitForDisconnected(5000) || socket.state() == QLocalSocket::UnconnectedState;
        });
        QTRY_VERIFY(isReady(cutOff));
        QVERIFY(cutOff.get());
        QCOMPARE(received.size(), 0);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(ShellSingleInstanceTests)
#include "ShellSingleInstanceTests.moc"
