/*
 * Tests NotificationCenter. Observers register for a name with a context QObject, and an empty
 * name hears every post. post delivers a Notification carrying the name, an optional object, and a
 * map read through the typed value<T>(). A post from a worker thread reaches observers on the main
 * thread. A post on the main thread is delivered before post returns. An observer stops once its
 * context is destroyed or its connection is disconnected. The first test must be the first user of
 * defaultCenter in the process.
 */
#include "Utilities/Notifications/NotificationCenter.h"

#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Notification = NotificationCenter::Notification;

// Each delivery appends one entry to every list, so the same index refers to the same delivery.
struct Received
{
    QStringList names;
    QList<QThread *> threads;
    QList<Notification> notifications;
};

// Observes `name` on `center` for as long as `context` lives.
std::shared_ptr<Received> observe(NotificationCenter &center, const QString &name, QObject *context)
{
    // Shared with the observer lambda, so the record outlives this call and the caller reads what
    // the lambda writes.
    auto received = std::make_shared<Received>();
    center.addObserver(name, context, [received](const Notification &notification) {
        received->names << notification.name;
        received->threads << QThread::currentThread();
        received->notifications << notification;
    });
    return received;
}

// Only the id, the user and the "Write report" title are set; the title is read back later.
TaskItem task(const QString &id)
{
    return TaskItem(id, u"user-1"_s, u"Write report"_s, std::nullopt, std::nullopt,
                    TaskItem::TaskStatus::inProgress, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

class NotificationCenterTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: this is the first use of the default centre in the process.
    void postFromAWorkerArrivesOnTheMainThread()
    {
        QObject context;
        std::shared_ptr<Received> received;
        // The worker is the first to touch defaultCenter. It then registers the observer on the
        // main thread and blocks until that is done, so the observer exists before the worker
        // posts.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            NotificationCenter &center = NotificationCenter::defaultCenter();
            QMetaObject::invokeMethod(
                &context, [&] { received = observe(center, u"TaskCreated"_s, &context); },
                Qt::BlockingQueuedConnection);
            center.post(u"TaskCreated"_s, nullptr, {{u"task"_s, QVariant::fromValue(task(u"t-1"_s))}});
        }));
        worker->start();
        // Spins the event loop until the queued delivery has run; only then is the worker joined.
        QTRY_VERIFY(received && received->names.size() == 1);
        QVERIFY(worker->wait(5000));

        // The center belongs to the main thread, although a worker created it.
        QCOMPARE(NotificationCenter::defaultCenter().thread(), QThread::currentThread());
        QCOMPARE(received->threads.first(), QThread::currentThread());
        const std::optional<TaskItem> sent = received->notifications.first().value<TaskItem>(u"task"_s);
        QVERIFY(sent.has_value());
        QCOMPARE(sent->taskId(), u"t-1"_s);
        QCOMPARE(sent->title(), std::optional<QString>(u"Write report"_s));
    }

    void postOnTheMainThreadIsDeliveredAtOnce()
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        QObject context;
        const auto received = observe(center, u"TaskStatusUpdated"_s, &context);

        // Checked right after post, without running the event loop, so delivery must be
        // synchronous here.
        center.post(u"TaskStatusUpdated"_s, nullptr, {{u"taskId"_s, u"t-2"_s}, {u"status"_s, u"done-ish"_s}});
        QCOMPARE(received->names, QStringList{u"TaskStatusUpdated"_s});
        const Notification &notification = received->notifications.first();
        QCOMPARE(notification.object, nullptr);
        QCOMPARE(notification.value<QString>(u"status"_s), std::optional<QString>(u"done-ish"_s));
        // A key that is absent, or holds another type, reads as nothing.
        QVERIFY(!notification.value<QString>(u"task"_s).has_value());
        // "taskId" holds a QString, so reading it as a TaskItem gives nothing.
        QVERIFY(!notification.value<TaskItem>(u"taskId"_s).has_value());
    }

    void observersHearOnlyTheirName()
    {
        NotificationCenter center;
        QObject context;
        const auto created = observe(center, u"TaskCreated"_s, &context);
        const auto restart = observe(center, u"onboardingRestartRequested"_s, &context);
        // The empty name receives all three posts in the order they were sent, including the name
        // no one else observes.
        const auto everything = observe(center, QString(), &context);

        center.post(u"onboardingRestartRequested"_s);
        center.post(u"TaskCreated"_s, &context);
        center.post(u"SomethingElse"_s);

        QCOMPARE(created->names, QStringList{u"TaskCreated"_s});
        QCOMPARE(created->notifications.first().object, &context);
        QCOMPARE(restart->names, QStringList{u"onboardingRestartRequested"_s});
        QCOMPARE(everything->names,
                 (QStringList{u"onboardingRestartRequested"_s, u"TaskCreated"_s, u"SomethingElse"_s}));
    }

    // Both observers hear the first post. One loses its context and the other is disconnected, so
    // neither hears the second post and each count stays at 1.
    void observerEndsWithItsContextOrConnection()
    {
        NotificationCenter center;
        auto context = std::make_unique<QObject>();
        const auto gone = observe(center, u"TaskCreated"_s, context.get());
        QObject stays;
        auto disconnected = std::make_shared<int>(0);
        const QMetaObject::Connection connection =
            center.addObserver(u"TaskCreated"_s, &stays, [disconnected](const Notification &) { ++*disconnected; });

        center.post(u"TaskCreated"_s);
        context.reset();
        // Returns true only while the connection is still live, so this also proves it was live
        // until now.
        QVERIFY(QObject::disconnect(connection));
        center.post(u"TaskCreated"_s);

        QCOMPARE(gone->names.size(), 1);
        QCOMPARE(*disconnected, 1);
    }
};

QTEST_MAIN(NotificationCenterTests)
#include "NotificationCenterTests.moc"
