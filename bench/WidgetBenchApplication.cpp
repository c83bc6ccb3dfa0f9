/*
 * Creates on first call the one QApplication that widget benches share, offscreen unless
 * QT_QPA_PLATFORM is already set. Later calls reuse it and lower the log level each time.
 */
#include "WidgetBenchApplication.h"

#include "Foundation/Logging/Logger.h"

#include <QApplication>

bool ensureWidgetApplication(benchmark::State &state)
{
    // These are static because QApplication keeps using argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "kestrin_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        state.SkipWithError("another bench made a QCoreApplication; run this one on its own with --benchmark_filter");
        return false;
    }
    Logger::shared().setMinLogLevel(Logger::Level::Critical);
    return true;
}
