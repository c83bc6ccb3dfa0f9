#pragma once

#include <benchmark/benchmark.h>

// Widget benches need a QApplication: this makes one (offscreen unless a
// platform was chosen) when no application exists yet, and quiets the log.
// When another bench made a plain QCoreApplication first, it marks `state`
// skipped and returns false: run such a bench on its own.
bool ensureWidgetApplication(benchmark::State &state);
