/*
 * Plays a script of text cues through the caller's actions on timers from the given factory.
 * startStreaming stores the actions and arms one timer per cue; sendAudioBuffer tallies frames and
 * format mismatches into the shared Session; stopStreaming clears the cue timers, may schedule the
 * held-back final and drops the actions. The Session is shared, so a test reads it after
 * destruction.
 */
#include "ScriptedTranscriber.h"

ScriptedTranscriber::ScriptedTranscriber(OneShotTimerFactory makeTimer, Script script,
                                         std::shared_ptr<Session> session)
    : m_makeTimer(std::move(makeTimer))
    , m_script(std::move(script))
    , m_session(std::move(session))
{
}

ScriptedTranscriber::~ScriptedTranscriber()
{
    m_session->destroyed = true;
}

void ScriptedTranscriber::startStreaming(TextAction onTranscript, TextAction onInterim, bool,
                                         bool enableProactiveAgent)
{
    m_onTranscript = std::move(onTranscript);
    m_onInterim = std::move(onInterim);
    m_session->started = true;
    m_session->enableProactiveAgent = enableProactiveAgent;
    for (const Cue &cue : m_script.cues) {
        std::shared_ptr<OneShotTimer> timer = m_makeTimer();
        timer->start(cue.at, [this, cue] { play(cue); });
        m_cueTimers.append(std::move(timer));
    }
}

void ScriptedTranscriber::sendAudioBuffer(const AudioBlock &buffer)
{
    // Checks only rate and channel count; for example, a 48 kHz stereo buffer adds one to the
    // wrong-format count.
    if (buffer.sampleRate() != 16000 || buffer.channelCount() != 1)
        ++m_session->wrongFormatBuffers;
    // Counted rather than rejected, so a test can assert that nothing arrives after stopping.
    if (m_stopped)
        ++m_session->buffersAfterStop;
    m_session->frames += buffer.frameCount();
    ++m_session->buffers;
}

void ScriptedTranscriber::stopStreaming()
{
    m_stopped = true;
    m_session->stopped = true;
    m_cueTimers.clear();
    if (m_script.onStop)
        m_script.onStop();
    if (!m_script.heldBackFinal.isEmpty() && m_onTranscript) {
        m_session->heldBackTimer = m_makeTimer();
        // Copies of the actions are captured because the members are cleared below, and the timer
        // lives in Session, beyond this object.
        m_session->heldBackTimer->start(m_script.heldBackDelay, [onInterim = m_onInterim, onTranscript = m_onTranscript,
                                                                 text = m_script.heldBackFinal] {
            if (onInterim)
                onInterim(QString());
            onTranscript(text);
        });
    }
    m_onTranscript = nullptr;
    m_onInterim = nullptr;
}

void ScriptedTranscriber::play(const Cue &cue)
{
    // Guards cue timers that fire after the stop.
    if (m_stopped)
        return;
    if (!cue.isFinal) {
        if (m_onInterim)
            m_onInterim(cue.text);
        return;
    }
    // Like the service: the turn in progress is cleared just before its final.
    if (m_onInterim)
        m_onInterim(QString());
    if (m_onTranscript)
        m_onTranscript(cue.text);
}
