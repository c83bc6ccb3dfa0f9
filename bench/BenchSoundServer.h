#pragma once

#include "Foundation/Logging/Logger.h"

#include "PrivatePulseServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

// What the audio benches start from: a core application, a quiet log and a
// sound server of the bench's own. False, with the benchmark skipped for
// the reason, when there is no server.
inline bool startBenchSoundServer(benchmark::State &state, PrivatePulseServer &server)
{
    static int argc = 1;
    static char name[] = "kestrin_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    Logger::shared().setMinLogLevel(Logger::Level::Critical);
    if (!PrivatePulseServer::isInstalled()) {
        state.SkipWithError("pulseaudio and pactl are not installed");
        return false;
    }
    if (!server.start()) {
        state.SkipWithError(qPrintable(server.error()));
        return false;
    }
    return true;
}
