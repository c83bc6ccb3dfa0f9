#pragma once

#include <QObject>

// Start-up measurement aid. When KESTRIN_EXIT_AFTER_FIRST_PAINT=1 is set,
// the program prints one line
//     KESTRIN_FIRST_PAINT rss_kib=<resident memory in KiB>
// once its main window has been painted for the first time, and quits.
// With KESTRIN_PAUSE_AT_FIRST_PAINT=1 it prints the same line and then waits
// for a line on standard input (so that the watcher can read the process as
// it is at that moment) before it quits or, without the first variable,
// runs on. Without either nothing is installed and nothing is watched. It
// hears of the paint from FirstPaintSignal::ofMainWindow(), before anyone
// who connects later (the program's FirstPaintGate), so that the report
// does not wait for work held for the first paint.
class FirstPaintProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *environmentSwitch = "KESTRIN_EXIT_AFTER_FIRST_PAINT";
    static constexpr const char *pauseSwitch = "KESTRIN_PAUSE_AT_FIRST_PAINT";
    static constexpr const char *marker = "KESTRIN_FIRST_PAINT";

    // Call once the application object exists, before the main window shows.
    static void installIfRequested();

private:
    explicit FirstPaintProbe(QObject *parent);
    void report();
};
