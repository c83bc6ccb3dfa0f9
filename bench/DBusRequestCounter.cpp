#include "DBusRequestCounter.h"

#include <QThread>

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

struct Counting
{
    std::mutex mutex;
    bool active = false;
    QString threadName;
    DBusRequestCounter::Tally tally;
    std::unordered_map<DBusPendingCall *, Clock::time_point> waiting;
};

Counting &counting()
{
    static Counting shared;
    return shared;
}

// libdbus's blocking send may go through its own send with reply: that
// request is counted once, by the outer call.
thread_local bool inBlockingSend = false;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool onCountedThread(const Counting &state)
{
    return state.active && QThread::currentThread()->objectName() == state.threadName;
}

void recordAnswer(Counting &state, double waitedMs, bool timedOut)
{
    ++state.tally.answered;
    state.tally.waitedMs += waitedMs;
    state.tally.longestMs = std::max(state.tally.longestMs, waitedMs);
    if (timedOut)
        ++state.tally.timedOut;
}

bool isNoReply(DBusMessage *reply)
{
    return reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR
        && std::strcmp(dbus_message_get_error_name(reply), DBUS_ERROR_NO_REPLY) == 0;
}

void countMethod(Counting &state, DBusMessage *message)
{
    const char *interface = dbus_message_get_interface(message);
    const char *member = dbus_message_get_member(message);
    QString method = QString::fromLatin1(interface ? interface : "");
    method = method.mid(method.lastIndexOf(u'.') + 1) + u'.' + QString::fromLatin1(member ? member : "");
    ++state.tally.byMethod[method];
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

void DBusRequestCounter::start(const QString &threadName)
{
    Counting &state = counting();
    const std::scoped_lock lock(state.mutex);
    state.active = true;
    state.threadName = threadName;
    state.tally = {};
    state.waiting.clear();
}

DBusRequestCounter::Tally DBusRequestCounter::stop()
{
    Counting &state = counting();
    const std::scoped_lock lock(state.mutex);
    // When libatspi gave up on them is not known: counted, not timed.
    state.tally.timedOut += int(state.waiting.size());
    state.waiting.clear();
    state.active = false;
    return state.tally;
}

extern "C" {

dbus_bool_t dbus_connection_send_with_reply(DBusConnection *connection, DBusMessage *message,
                                            DBusPendingCall **pendingReturn, int timeoutMilliseconds)
{
    static const auto send = next<dbus_bool_t (*)(DBusConnection *, DBusMessage *, DBusPendingCall **, int)>(
        "dbus_connection_send_with_reply");
    const Clock::time_point sent = Clock::now();
    const dbus_bool_t queued = send(connection, message, pendingReturn, timeoutMilliseconds);
    if (inBlockingSend)
        return queued;
    Counting &state = counting();
    const std::scoped_lock lock(state.mutex);
    if (onCountedThread(state)) {
        ++state.tally.requests;
        countMethod(state, message);
        // libatspi pings an app that let a request run out of time, and
        // waits for no answer.
        const bool ping = dbus_message_is_method_call(message, DBUS_INTERFACE_PEER, "Ping");
        if (queued && pendingReturn && *pendingReturn && !ping)
            state.waiting[*pendingReturn] = sent;
    }
    return queued;
}

DBusMessage *dbus_pending_call_steal_reply(DBusPendingCall *pending)
{
    static const auto steal = next<DBusMessage *(*)(DBusPendingCall *)>("dbus_pending_call_steal_reply");
    DBusMessage *reply = steal(pending);
    Counting &state = counting();
    const std::scoped_lock lock(state.mutex);
    if (const auto found = state.waiting.find(pending); found != state.waiting.end()) {
        recordAnswer(state, millisecondsSince(found->second), isNoReply(reply));
        state.waiting.erase(found);
    }
    return reply;
}

DBusMessage *dbus_connection_send_with_reply_and_block(DBusConnection *connection, DBusMessage *message,
                                                       int timeoutMilliseconds, DBusError *error)
{
    static const auto sendAndWait = next<DBusMessage *(*)(DBusConnection *, DBusMessage *, int, DBusError *)>(
        "dbus_connection_send_with_reply_and_block");
    const Clock::time_point sent = Clock::now();
    inBlockingSend = true;
    DBusMessage *reply = sendAndWait(connection, message, timeoutMilliseconds, error);
    inBlockingSend = false;
    Counting &state = counting();
    const std::scoped_lock lock(state.mutex);
    if (onCountedThread(state)) {
        ++state.tally.requests;
        countMethod(state, message);
        recordAnswer(state, millisecondsSince(sent),
                     !reply && error && dbus_error_has_name(error, DBUS_ERROR_NO_REPLY));
    }
    return reply;
}

} // extern "C"
