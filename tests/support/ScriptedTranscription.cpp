/*
 * Each call of the factory makes a new Session kept for inspection and gives the new transcriber
 * the oldest unused script, or an empty one.
 */
#include "ScriptedTranscription.h"

ScriptedTranscription::ScriptedTranscription(ManualTimers &timers)
    : m_timers(timers)
{
}

void ScriptedTranscription::addScript(ScriptedTranscriber::Script script)
{
    m_scripts.append(std::move(script));
}

TranscriberFactory ScriptedTranscription::factory()
{
    // Captures this, so the factory must not outlive this object.
    return [this]() -> std::unique_ptr<Transcriber> {
        auto session = std::make_shared<ScriptedTranscriber::Session>();
        m_sessions.append(session);
        ScriptedTranscriber::Script script = m_scripts.isEmpty() ? ScriptedTranscriber::Script{} : m_scripts.takeFirst();
        return std::make_unique<ScriptedTranscriber>(m_timers.factory(), std::move(script), std::move(session));
    };
}
