#pragma once

#include "ManualTimers.h"
#include "ScriptedTranscriber.h"

#include <QList>

#include <memory>

// The speech-to-text service as a test plays it: every transcriber it makes
// follows the next script handed in (one that says nothing when none is
// left) on the test's clock, and the test can look at each session after.
class ScriptedTranscription
{
public:
    explicit ScriptedTranscription(ManualTimers &timers);

    void addScript(ScriptedTranscriber::Script script);
    TranscriberFactory factory();

    int madeCount() const { return int(m_sessions.size()); }
    ScriptedTranscriber::Session &session(int index) const { return *m_sessions.at(index); }
    ScriptedTranscriber::Session &lastSession() const { return *m_sessions.constLast(); }

private:
    ManualTimers &m_timers;
    QList<ScriptedTranscriber::Script> m_scripts;
    QList<std::shared_ptr<ScriptedTranscriber::Session>> m_sessions;
};
