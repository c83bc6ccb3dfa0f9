// Records the default input into the file named by its one argument and
// never stops on its own; reports "recorded <frames>" on stdout as the file
// grows, so whoever ends it knows how much audio went in.
#include "Recording/MeetingAudioFileRecorder.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <audio file>\n", argv[0]);
        return 2;
    }
    MeetingAudioFileRecorder recorder;
    if (!recorder.start(QString::fromLocal8Bit(argv[1])))
        return 1;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, &app, [&recorder] {
        std::printf("recorded %lld\n", static_cast<long long>(recorder.recordedFrames()));
        std::fflush(stdout);
    });
    report.start(100);
    return app.exec();
}
