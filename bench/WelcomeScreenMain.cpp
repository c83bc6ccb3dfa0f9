// The welcome screen alone, for the CPU benchmark: shows WelcomeView in a
// 1400x900 window with the shipped background video (or, with --still, the
// still image), waits for its first frame, then measures the process's CPU
// time over 10 s of wall time and prints
//     KESTRIN_WELCOME_CPU cpu_ms=<n> wall_ms=<n> frames=<frames presented>
// and quits.
#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"
#include "Features/Onboarding/OnboardingResources.h"
#include "Features/Onboarding/Views/OnboardingBackgroundView.h"
#include "Features/Onboarding/Views/VideoPlayerView.h"
#include "Features/Onboarding/Views/WelcomeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kMeasureMs = 10'000;

double processCpuMs()
{
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return double(spent.tv_sec) * 1000.0 + double(spent.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication application(argc, argv);
    const bool still = QApplication::arguments().contains(QStringLiteral("--still"));

    QTemporaryDir vaultFolder;
    StoredSessionVault::Options options;
    options.folder = vaultFolder.path();
    options.useKeyring = false;
    SupabaseService account(std::make_unique<StoredSessionVault>(options));

    WelcomeView view(account, still ? QString() : OnboardingResources::backgroundVideoPath());
    view.resize(1400, 900);
    view.show();

    double cpuAtStart = 0;
    int frames = 0;
    QElapsedTimer wall;
    auto startMeasuring = [&] {
        if (wall.isValid())
            return;
        cpuAtStart = processCpuMs();
        wall.start();
        QTimer::singleShot(kMeasureMs, &application, [&] {
            std::printf("KESTRIN_WELCOME_CPU cpu_ms=%.1f wall_ms=%lld frames=%d\n", processCpuMs() - cpuAtStart,
                        static_cast<long long>(wall.elapsed()), frames);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    };
    auto *background = view.findChild<OnboardingBackgroundView *>();
    if (!still && background && background->videoView()) {
        QObject::connect(background->videoView(), &VideoPlayerView::framePresented, &application, startMeasuring);
        QObject::connect(background->videoView(), &VideoPlayerView::framePresented, &application, [&] { ++frames; });
    }
    else
        QTimer::singleShot(500, &application, startMeasuring);
    return QApplication::exec();
}
