#pragma once

#include "Recording/MeetingRecorder.h"

#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

// A user notification as a test receives it.
struct PostedNotice
{
    QString title;
    QString body;
};
using PostedNotices = std::shared_ptr<QList<PostedNotice>>;

// A meeting recorder's services for tests: meetings kept under `root`, the
// microphone allowed, no audio input and no transcriber (a test adds them),
// no audio to recover, no summary, and the notices kept in `notices`.
inline MeetingRecorder::Services meetingTestServices(const QString &root, PostedNotices notices = {})
{
    MeetingRecorder::Services services;
    services.requestAudioPermission = []() -> QCoro::Task<bool> { co_return true; };
    services.meetingsRoot = root;
    services.openSoundSettings = [] {};
    services.recoverAudio = [](const QString &) { return false; };
    services.saving.generateFinalSummary = [](QString) -> QCoro::Task<FinalSummary> {
        throw std::runtime_error("no summary in this test");
        co_return FinalSummary{};
    };
    services.saving.notify = [notices](const QString &title, const QString &body) {
        if (notices)
            notices->append(PostedNotice{title, body});
    };
    services.saving.now = [] { return QDateTime::currentDateTime(); };
    return services;
}
