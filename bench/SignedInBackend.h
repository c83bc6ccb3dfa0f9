#pragma once

#include "FakeBackend.h"
#include "FakeAuthServer.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>

// A signed-in account served on the fake backend, for the signed-in
// start-up bench and for starting the real program by hand: a profile,
// `tasks` tasks over five projects, and one chat (the first task's) holding
// `chatEvents` events, each route answering as the program asks for it.
class SignedInBackend
{
public:
    static constexpr const char *userId = "user-1";
    static constexpr const char *chatId = "5b0d7c3e-2a41-4f96-8e1d-9c7a6b3f2e10";

    // `allowsScreenRecording`: the profile's consent to screen activity;
    // `allowsAudioRecording`: to the continuous microphone.
    SignedInBackend(int tasks, int chatEvents, bool allowsScreenRecording = false, bool allowsAudioRecording = false);
    SignedInBackend(const SignedInBackend &) = delete;
    SignedInBackend &operator=(const SignedInBackend &) = delete;

    // Starts listening; false when no port could be bound.
    bool start();
    QString baseUrl() const { return m_backend.baseUrl(); }

    // Makes `home` a private home of the program (config, data, cache and
    // runtime folders) holding a stored session of this account, as a
    // previous run would have left it. Needs a running event loop's thread.
    bool prepareHome(const QString &home) const;

    // The environment that starts the program signed in with `home`.
    QList<QPair<QString, QString>> environment(const QString &home) const;

    // Pushes one live event into the open event streams every
    // `intervalSeconds`, as a busy account hears them: in turn a status
    // change of the first task and an agent message in the first task's chat,
    // each message new.
    void pushLiveEvents(int intervalSeconds);

private:
    FakeBackend m_backend;
    FakeAuthServer m_auth{m_backend};
    int m_tasks = 0;
    int m_chatEvents = 0;
    bool m_allowsScreenRecording = false;
    bool m_allowsAudioRecording = false;
    QTimer m_liveEvents;
    int m_liveEventsPushed = 0;
};
