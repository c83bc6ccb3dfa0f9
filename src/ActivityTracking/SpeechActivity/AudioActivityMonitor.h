#pragma once

// The audio-level settings kept beside the speech tracker for a level meter
// that does not exist: nothing measures, stores or reads a level through
// them, so the monitor never runs, holds no engine and no history, and its
// level stays at silence. Nothing else in the program needs to read them.
struct AudioActivityMonitor
{
    AudioActivityMonitor() = delete;

    static constexpr bool isMonitoring = false;
    static constexpr float currentActivityLevel = 0.0f;
    // Levels kept for the share of active ones.
    static constexpr int historySize = 10;
    // In dBFS: quieter is silence, louder than activityThresholdDb is activity.
    static constexpr float silenceThresholdDb = -50.0f;
    static constexpr float activityThresholdDb = -45.0f;
    // The share of the kept levels that must be active to count as activity.
    static constexpr float activityPercentageThreshold = 0.15f;
};
