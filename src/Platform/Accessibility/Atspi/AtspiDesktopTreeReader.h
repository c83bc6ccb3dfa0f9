#pragma once

#include "Platform/Accessibility/AccessibilityModule.h"
#include "Platform/Accessibility/ReadingBudget.h"

#include <atspi/atspi.h>

#include <QByteArray>
#include <QHash>

// Reads the desktop's trees over libatspi. Every libatspi call is a
// blocking round trip, limited to 500 ms; all of them run on the thread
// that made and connected this reader. The connection stays for the
// process: a later reader, on the thread of its time, takes it over. Each
// reading has a budget (ReadingBudget's limits) the app cannot exceed.
// The bus and each app's own connection are dispatched on a GLib context of
// the reader's, never the default one: the GUI thread runs that one and
// would take their answers.
class AtspiDesktopTreeReader final : public DesktopTreeReader
{
public:
    AtspiDesktopTreeReader() = default;

    bool connect(QString &error) override;
    AccessibilityReading readFocusedWindow(qint64 pid, const WindowReader &reader,
                                           const std::atomic_bool &stopping) override;

private:
    // Runs what the bus sent since the last read (the cache's updates); the
    // first one starts libatspi listening. False while it does not listen yet.
    bool dispatchPending();
    // The app may have gone, or the budget run out, before the list was read.
    AtspiAccessible *findApplication(AtspiAccessible *desktop, qint64 pid, const ReadingBudget &budget);
    // The app's own connection, when it has one, dispatched on our context.
    static void keepOnBusContext(AtspiAccessible *application);
    // The same for every app on the desktop that libatspi knows of.
    static void keepAppsOnBusContext();

    static GMainContext *busContext();

    // What each reading may spend.
    const ReadingBudget::Limits m_limits{};
    bool m_connected = false;
    // The process behind each app's bus name, asked of the bus once: a
    // name is never given to another connection while the bus runs.
    QHash<QByteArray, qint64> m_processIds;
};
