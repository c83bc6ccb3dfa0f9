/*
 * Qt Test checks for two process-wide event buses, one carrying user SSE events and one carrying
 * chat SSE events. Sample event lists are sent on each bus from the main thread or a worker
 * thread. A direct-connected subscriber turns each event into JSON through `describe` and compares
 * the results, in order, with JSON computed beforehand. Other slots check that first use from a
 * worker still gives a main-thread bus, that nothing is replayed to late subscribers, that
 * disconnecting stops delivery, and that every status assignment is announced. All slots share the
 * same singletons, so each one ties its subscribers to a local object that is destroyed when the
 * slot ends.
 */
#include "API/Backend/SSE/ChatEventBus.h"
#include "API/Backend/SSE/EventBus.h"

#include "EventDescriptions.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using EventDescriptions::describe;

// Mixes task events with and without optional fields and a machine command whose payload nests a
// string, number, bool, null, object and array, so a lost or altered field changes the JSON
// comparison.
std::vector<SSEEvent> userEvents()
{
    const TaskItem task = TaskItem::fromJson(QJsonObject{
        {u"task_id"_s, u"t-2"_s}, {u"user_id"_s, u"u-1"_s}, {u"title"_s, u"Book flights"_s},
        {u"status"_s, u"not_started"_s}, {u"project_id"_s, u"p-1"_s}});
    std::vector<SSEEvent> events{
        SSEEvent::taskCreated(u"t-1"_s, u"Plan trip"_s, std::nullopt, u"agent"_s, std::nullopt),
        SSEEvent::taskCreated(u"t-2"_s, u"Book flights"_s, u"c-1"_s, u"chat"_s, task),
        SSEEvent::machineCommand(u"run_shell"_s,
                                 QJsonObject{{u"cmd"_s, u"ls"_s}, {u"timeout"_s, 5}, {u"dry"_s, false},
                                             {u"none"_s, QJsonValue::Null},
                                             {u"env"_s, QJsonObject{{u"A"_s, QJsonArray{1, u"b"_s}}}}}),
    };
    // A long run of one kind shows any reordering on the way to the main thread.
    for (int i = 0; i < 100; ++i)
        events.push_back(SSEEvent::taskUpdate(u"t-%1"_s.arg(i), u"in_progress"_s));
    return events;
}

// Covers chat messages with absent, filled and empty metadata and attachments, plus tool use, tool
// result and status events, each with its own chat id.
std::vector<ChatSSEEvent> chatEvents()
{
    std::vector<ChatSSEEvent> events{
        ChatSSEEvent::messageReceived(u"c-1"_s, u"Hello"_s, u"user"_s, std::nullopt, std::nullopt),
        ChatSSEEvent::messageReceived(
            u"c-1"_s, u"Here"_s, u"assistant"_s, QJsonObject{{u"n"_s, 1.5}},
            QList<ImageAttachment>{ImageAttachment(u"d-1"_s, u"https://x/1.png"_s, u"image"_s, std::nullopt)}),
        ChatSSEEvent::messageReceived(u"c-1"_s, u"Empty"_s, u"assistant"_s, QJsonObject{},
                                      QList<ImageAttachment>{}),
        ChatSSEEvent::toolUse(u"c-2"_s, u"e-1"_s, u"tu-1"_s, u"search"_s, QJsonObject{{u"q"_s, u"kestrel"_s}},
                              u"Searching"_s),
        ChatSSEEvent::toolResult(u"c-2"_s, u"e-2"_s, u"r-1"_s, u"tu-1"_s, u"found"_s, u"success"_s),
        ChatSSEEvent::processingStatus(u"c-2"_s, u"completed"_s, QString()),
    };
    // Ids run c-0 to c-99, so any swap in delivery order shows up as a mismatch at that index.
    for (int i = 0; i < 100; ++i)
        events.push_back(ChatSSEEvent::processingStatus(u"c-%1"_s.arg(i), u"started"_s, u"2026-01-01T00:00:00Z"_s));
    return events;
}

// Runs `work` here, or on a fresh thread that has ended when this returns.
bool runOn(bool onWorker, const std::function<void()> &work)
{
    // Runs synchronously on the calling thread, so the result is always true.
    if (!onWorker) {
        work();
        return true;
    }
    // The thread's body is `work`, and the unique_ptr frees the QThread object when the function
    // returns.
    const std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    // Returns false if the worker has not finished within 10 seconds, which fails the caller's
    // QVERIFY.
    return worker->wait(10'000);
}

// Sends `events` on `bus` from the main thread or a worker and checks that a
// main-thread subscriber gets each of them, whole, in order, on the main thread.
template <typename Bus, typename Event>
void checkDelivery(Bus &bus, const std::vector<Event> &events, bool fromWorker)
{
    // Built from the same `describe` the subscriber uses, so events are compared by JSON value
    // rather than by object identity.
    QList<QJsonObject> expected;
    for (const Event &event : events)
        expected.append(describe(event));

    // Destroying this local object at the end of the function drops the connection, so later tests
    // on the same singleton never append to a dead `received`.
    QObject subscriber;
    QList<QJsonObject> received;
    bool allOnMainThread = true;
    // A direct subscriber runs wherever the signal is emitted, so this shows
    // where the bus itself emits, not where Qt would queue a call to.
    QObject::connect(
        &bus, &Bus::publisher, &subscriber,
        [&](const Event &event) {
            allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            received.append(describe(event));
        },
        Qt::DirectConnection);

    // Captures `events` and `bus` by reference, which is sound because runOn does not return until
    // the worker has ended or timed out.
    QVERIFY(runOn(fromWorker, [&] {
        for (const Event &event : events)
            bus.send(event);
    }));
    // From the main thread, delivery is expected to be synchronous, so every event must already be
    // here.
    if (!fromWorker)
        QCOMPARE(received.size(), expected.size()); // handed over before send returned

    // From a worker, events may arrive later through the main event loop, and QTRY_COMPARE spins
    // that loop until the counts match or it times out.
    QTRY_COMPARE(received.size(), expected.size());
    QVERIFY(allOnMainThread);
    QCOMPARE(received, expected);
}

} // namespace

class EventBusTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before anything else touches the buses, so this is their first use.
    void initTestCase()
    {
        // The first call to `shared()` is made on a worker thread, so the checks below show where
        // each bus lives when it is created off the main thread.
        EventBus *userBus = nullptr;
        ChatEventBus *chatBus = nullptr;
        QVERIFY(runOn(true, [&] {
            userBus = &EventBus::shared();
            chatBus = &ChatEventBus::shared();
        }));
        // Both buses must live on the test object's thread, which is the main thread, and a later
        // main-thread call must return the same instance.
        QCOMPARE(userBus->thread(), thread());
        QCOMPARE(chatBus->thread(), thread());
        QCOMPARE(userBus, &EventBus::shared());
        QCOMPARE(userBus->connectionStatus(), ConnectionStatus::disconnected);
    }

    // Four rows cross the bus kind with the sending thread.
    void eventsReachMainThreadInOrder_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<bool>("fromWorker");
        QTest::newRow("user, main thread") << false << false;
        QTest::newRow("user, worker thread") << false << true;
        QTest::newRow("chat, main thread") << true << false;
        QTest::newRow("chat, worker thread") << true << true;
    }

    void eventsReachMainThreadInOrder()
    {
        QFETCH(bool, chat);
        QFETCH(bool, fromWorker);
        if (chat)
            checkDelivery(ChatEventBus::shared(), chatEvents(), fromWorker);
        else
            checkDelivery(EventBus::shared(), userEvents(), fromWorker);
    }

    // Events sent before anyone subscribes must not be replayed. processEvents flushes any queued
    // delivery, and the count must stay at zero.
    void eventSentWithoutSubscribersIsGone()
    {
        EventBus::shared().send(SSEEvent::taskUpdate(u"t-1"_s, u"completed"_s));
        ChatEventBus::shared().send(ChatSSEEvent::processingStatus(u"c-1"_s, u"started"_s, QString()));

        QObject subscriber;
        int received = 0;
        // The lambdas take no parameter, which Qt accepts for a signal that carries an argument.
        connect(&EventBus::shared(), &EventBus::publisher, &subscriber, [&] { ++received; });
        connect(&ChatEventBus::shared(), &ChatEventBus::publisher, &subscriber, [&] { ++received; });
        QCoreApplication::processEvents();
        QCOMPARE(received, 0);
    }

    // The three subscribers stay connected, are disconnected by handle, and lose their receiver
    // object, respectively. Sends happen on the main thread, so each delivery completes inside
    // `send`.
    void everySubscriberHasEachEventUntilItLeaves()
    {
        auto &bus = ChatEventBus::shared();
        QObject subscriber;
        QStringList kept, cancelled, released;
        connect(&bus, &ChatEventBus::publisher, &subscriber, [&](const ChatSSEEvent &e) { kept << e.chatId(); });
        const QMetaObject::Connection cancellable = connect(
            &bus, &ChatEventBus::publisher, &subscriber, [&](const ChatSSEEvent &e) { cancelled << e.chatId(); });
        auto releasable = std::make_unique<QObject>();
        connect(&bus, &ChatEventBus::publisher, releasable.get(), [&](const ChatSSEEvent &e) { released << e.chatId(); });

        bus.send(ChatSSEEvent::processingStatus(u"c-1"_s, u"started"_s, QString()));
        disconnect(cancellable);
        // Deleting the context object removes its connection before the second send.
        releasable.reset();
        bus.send(ChatSSEEvent::processingStatus(u"c-2"_s, u"started"_s, QString()));

        QCOMPARE(kept, (QStringList{u"c-1"_s, u"c-2"_s}));
        QCOMPARE(cancelled, QStringList{u"c-1"_s});
        QCOMPARE(released, QStringList{u"c-1"_s});
    }

    void connectionStatusAnnouncesEveryAssignment()
    {
        auto &bus = EventBus::shared();
        QObject observer;
        QList<ConnectionStatus> announced;
        connect(&bus, &EventBus::connectionStatusChanged, &observer,
                [&](ConnectionStatus status) { announced << status; });

        // `connecting` is assigned twice in a row, so an equal value must still be announced
        // again.
        const QList<ConnectionStatus> assigned{ConnectionStatus::connecting, ConnectionStatus::connecting,
                                               ConnectionStatus::connected, ConnectionStatus::reconnecting,
                                               ConnectionStatus::disconnected};
        for (const ConnectionStatus status : assigned)
            bus.setConnectionStatus(status);

        QCOMPARE(announced, assigned);
        QCOMPARE(bus.connectionStatus(), ConnectionStatus::disconnected);
        // Reading through the meta-object checks that the status is exposed as a Qt property with
        // a usable metatype.
        QCOMPARE(bus.property("connectionStatus").value<ConnectionStatus>(), ConnectionStatus::disconnected);
        // Five assignments but four distinct values confirm the list really contains a repeat.
        // Ending on `disconnected` also returns the shared bus to its starting state.
        QCOMPARE(QSet<ConnectionStatus>(assigned.begin(), assigned.end()).size(), 4);
    }
};

// Creates a QCoreApplication without GUI support and runs the slots in declaration order.
QTEST_GUILESS_MAIN(EventBusTests)
#include "EventBusTests.moc"
