#pragma once

#include "TestFiles.h"

#include "Recording/MeetingAudioFile.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <QCoro/QCoroFuture>

#include <memory>

// What a test wants of the audio files it hands a recorder, and what they did.
struct FakeAudioInput
{
    // The file is created and recording begins.
    bool startable = true;
    // The sound server then delivers audio.
    bool captures = true;
    // The sound server never answers.
    bool silent = false;
    QStringList started;
    int stopped = 0;
};

// An audio file that is a few bytes written at its start, 0600, standing
// in for the encoder and the sound server.
class FakeChunkAudioFile : public MeetingAudioFile
{
public:
    static inline const QByteArray content = "fake m4a audio";

    explicit FakeChunkAudioFile(std::shared_ptr<FakeAudioInput> input)
        : m_input(std::move(input))
    {
        m_never.start();
    }
    ~FakeChunkAudioFile() override
    {
        // As a real recorder: gone, it captures nothing.
        m_never.addResult(false);
        m_never.finish();
    }
    bool start(const QString &path) override
    {
        if (!m_input->startable)
            return false;
        m_input->started.append(path);
        m_started = TestFiles::writeFile(path, content, 0600);
        return m_started;
    }
    QCoro::Task<bool> whenCapturing() override
    {
        if (m_input->silent) {
            // Settled by nothing while the file lives.
            QFuture<bool> never = m_never.future();
            co_return co_await std::move(never);
        }
        co_return m_input->captures;
    }
    void flushToDisk() override {}
    QCoro::Task<bool> stop() override
    {
        ++m_input->stopped;
        co_return m_started && m_input->captures;
    }

private:
    std::shared_ptr<FakeAudioInput> m_input;
    bool m_started = false;
    QPromise<bool> m_never;
};
