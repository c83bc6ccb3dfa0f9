#pragma once

#include <QMap>
#include <QString>

// Counts the D-Bus requests that threads named `threadName` send through
// libdbus, and how long each waited for its answer. The bench program
// defines libdbus's send and reply functions itself, so libatspi, loaded
// later by the accessibility module, calls these first; they hand on to
// libdbus's own.
namespace DBusRequestCounter {

struct Tally
{
    int requests = 0;
    // Of the answered requests.
    int answered = 0;
    double waitedMs = 0;
    double longestMs = 0;
    // Answered by libdbus's "no reply" error, or never answered while
    // counting (libatspi gave up on it): the call's time limit passed.
    int timedOut = 0;
    // Requests by interface and method, e.g. "Accessible.GetRole".
    QMap<QString, int> byMethod;
};

// Starts a new tally of the requests of `threadName`'s threads.
void start(const QString &threadName);
// Ends the tally and hands it back.
Tally stop();

} // namespace DBusRequestCounter
