#pragma once

#include "ScopedEnv.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PulseAudio server of the test's own: a socket in a temporary folder,
// anonymous access, and a 440 Hz sine wave at 16 kHz as its one input,
// which is the default input. While it lives, PULSE_SERVER points the
// process's sound clients at it. Works as root too.
class PrivatePulseServer
{
public:
    static constexpr auto inputName = "kestrin_test_input";
    // The meeting devices: what the computer plays, and the microphone.
    static constexpr auto speakersName = "speakers";
    static constexpr auto microphoneSinkName = "mic_in";

    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer &) = delete;
    PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;

    // Whether the `pulseaudio` and `pactl` programs are installed.
    static bool isInstalled();

    // Starts the server and waits until it answers; false with `error()` set otherwise.
    bool start();
    // Ends the server; clients see their connection break.
    void stop();
    const QString &error() const noexcept { return m_error; }
    // The address for PULSE_SERVER.
    QString address() const;

    // Runs `pactl` against this server; false when it fails.
    bool pactl(const QStringList &arguments, QString *output = nullptr);
    // Record streams open on the server now; -1 when it cannot be asked.
    int recordStreamCount();
    // Takes the sine input away (no input device left), and puts it back.
    bool removeInput();
    bool restoreInput();
    // Adds an output that plays nowhere, so the default output has a monitor.
    bool addOutput();
    // Makes the default input a sine wave paced by the clock of an output,
    // the way a microphone delivers (the sine source hands its audio over in
    // lumps of about two seconds).
    bool usePacedSineInput();
    // Makes the default input a quiet office, paced the same way: steady
    // noise `decibels` below full scale (RMS), looped. A pure tone is a worst case for an
    // audio encoder (five times the work of noise); this costs it what a
    // desk microphone does while nobody talks.
    bool usePacedRoomSoundInput(double decibels);
    // Makes the default input a pipe whose audio is what is written into the
    // returned path (a FIFO): signed 16-bit mono samples at 16 kHz, silence
    // while nobody writes. Empty when the server refused it.
    QString usePipeInput();
    // Two outputs that play nowhere: "speakers", the default output, and
    // "mic_in", whose monitor becomes the default input, so what is played
    // into "mic_in" is what the microphone hears.
    bool addMeetingDevices();
    // Plays a sine wave into "mic_in" until the server ends.
    bool playToneIntoMicrophone(int frequency = 440);
    // Plays a sine wave into "speakers", the default output: what the
    // computer plays, until the server ends.
    bool playToneIntoSpeakers(int frequency = 440);
    // Freezes the server (it answers nothing, connections hang) and thaws it.
    bool pause();
    bool resume();

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    QProcess m_roomSound;
    ScopedEnv m_environment;
    QString m_error;
};
