/*
 * Counts starts and stops around a running flag; started is emitted from the event loop unless
 * held, and fail clears running before reporting.
 */
#include "ScriptedSpeechRecognizer.h"

#include <QTimer>

ScriptedSpeechRecognizer::ScriptedSpeechRecognizer(QObject *parent)
    : SpeechRecognizer(parent)
{
}

void ScriptedSpeechRecognizer::start()
{
    ++starts;
    running = true;
    if (holdStarts)
        return;
    QTimer::singleShot(0, this, [this] {
        // A stop before the event loop runs suppresses this started signal.
        if (running)
            Q_EMIT started();
    });
}

void ScriptedSpeechRecognizer::stop()
{
    if (running)
        ++stops;
    running = false;
}

void ScriptedSpeechRecognizer::fail(SpeechRecognitionError::Code code, const QString &description)
{
    running = false;
    Q_EMIT failed(SpeechRecognitionError(code, description));
}
