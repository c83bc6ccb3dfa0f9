#pragma once

#include "Platform/SpeechRecognition/SpeechRecognizer.h"

// A recognizer the test speaks through: it counts starts, stops and closed
// utterances, starts at once (or waits to be told) and says what the test
// makes it hear.
class ScriptedSpeechRecognizer final : public SpeechRecognizer
{
    Q_OBJECT

public:
    explicit ScriptedSpeechRecognizer(QObject *parent = nullptr);

    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return available ? QString() : QStringLiteral("no model"); }
    // Emits `started` from the event loop unless `holdStarts` is set.
    void start() override;
    void stop() override;
    void endUtterance() override { ++endedUtterances; }

    // Hears `text` as the current utterance's hypothesis.
    void hear(const QString &text) { Q_EMIT hypothesisChanged(text); }
    void finishStart() { Q_EMIT started(); }
    void fail(SpeechRecognitionError::Code code, const QString &description);

    bool available = true;
    bool holdStarts = false;
    bool running = false;
    int starts = 0;
    int stops = 0;
    int endedUtterances = 0;
};
