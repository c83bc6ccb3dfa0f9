#pragma once

#include "Platform/SpeechRecognition/SpeechRecognitionError.h"

#include <QObject>
#include <QString>

// Continuous recognition of English speech from the microphone. While it
// runs it reports the hypothesis of the utterance being heard each time it
// changes; the caller decides when an utterance is over (after a pause) and
// closes it, so the next hypothesis holds only the words heard since.
// Everything is reported from the event loop of the recognizer's thread.
class SpeechRecognizer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False where no model is installed or nothing can run it.
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;

    // Loads the model and opens the microphone, in place of a recognition
    // that runs, and returns at once: `started` or `failed` follows.
    virtual void start() = 0;
    // Closes the microphone and frees the model; nothing of the stopped
    // recognition is reported after the return.
    virtual void stop() = 0;
    // Ends the utterance being heard and begins a new, empty one.
    virtual void endUtterance() = 0;

Q_SIGNALS:
    void started();
    // The whole text heard in the current utterance, when it changed.
    void hypothesisChanged(const QString &text);
    // Recognition did not start or has stopped; restartable errors are worth
    // a fresh `start`.
    void failed(const SpeechRecognitionError &error);
};
