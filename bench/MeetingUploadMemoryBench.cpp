#include "API/Backend/RecordingRoutes.h"
#include "Foundation/Logging/Logger.h"
#include "BenchPeakMemory.h"
#include "ScopedEnv.h"
#include "SettableTokenProvider.h"
#include "UploadBackendProcess.h"
#include "WaitForTask.h"
#include "WidgetBenchApplication.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <optional>

using namespace Qt::StringLiterals;

// A meeting's audio is streamed into its recording upload, never held whole:
// uploading a 200 MB meeting file must raise the peak resident memory by
// little more than a 20 MB one does. Both go through the recording route,
// with a transcript part as a meeting sends it, to the fake backend in a
// child process that reads and drops each body:
//   QT_QPA_PLATFORM=offscreen kestrin_bench --benchmark_filter='BM_MeetingUploadMemory'
// Counters: rise_20mb_mib, rise_200mb_mib (means over the iterations) and
// ratio (rise_200mb_mib / rise_20mb_mib), which should stay at or below 1.5.

namespace {

constexpr qint64 SmallMeeting = 20 * 1024 * 1024;
constexpr qint64 LargeMeeting = 200 * 1024 * 1024;

// Noise, written a megabyte at a time.
bool writeNoiseFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(11);
    for (qint64 written = 0; written < bytes; written += block.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / int(sizeof(quint32)));
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// Uploads `path` as a meeting recording and returns the rise of the peak
// resident memory in MiB, or nothing when the upload did not get a 200.
std::optional<double> uploadAndMeasure(const QString &path, SettableTokenProvider &account)
{
    malloc_trim(0);
    if (!BenchPeakMemory::resetPeakResident())
        return std::nullopt;
    const double before = BenchPeakMemory::statusKiB("VmRSS:");

    RecordingUpload upload;
    upload.filePath = path;
    upload.fileName = u"chunk_0.m4a"_s;
    upload.contentType = u"audio/x-m4a"_s;
    upload.startTime = QDateTime::currentDateTimeUtc().addSecs(-3600);
    upload.endTime = QDateTime::currentDateTimeUtc();
    upload.recordingType = u"audio"_s;
    upload.recordingMode = u"meeting"_s;
    upload.userId = u"bench-user"_s;
    upload.transcript = RecordingUpload::Transcript{u"transcript_diarized.txt"_s,
                                                    QByteArray("# Diarized Transcript\n\n").repeated(200)};
    const auto reply = waitForTask(
        RecordingRoutes::uploadRecording(std::move(upload), RecordingRoutes::uploadPolicy().signedIn(&account)), 300'000);
    if (reply.status != 200)
        return std::nullopt;
    const double peak = BenchPeakMemory::statusKiB("VmHWM:");
    malloc_trim(0);
    return (peak - before) / 1024.0;
}

void BM_MeetingUploadMemory(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    static QTemporaryDir files;
    const QString small = files.filePath(u"twenty.m4a"_s);
    const QString large = files.filePath(u"two-hundred.m4a"_s);
    if (!files.isValid()
        || (!QFile::exists(large) && (!writeNoiseFile(small, SmallMeeting) || !writeNoiseFile(large, LargeMeeting)))) {
        state.SkipWithError("cannot write the meeting files");
        return;
    }
    UploadBackendProcess backend;
    if (backend.baseUrl().isEmpty()) {
        state.SkipWithError("cannot start the fake backend");
        return;
    }
    ScopedEnv environment("BACKEND_BASE_URL", backend.baseUrl());
    Logger::shared().setMinLogLevel(Logger::Level::Critical);
    SettableTokenProvider account;
    account.token = u"bench-token"_s;
    // A recording goes only under the account it was recorded for.
    account.userId = u"bench-user"_s;
    // A first upload of each puts what is made once (the network stack, its
    // buffers) in place before anything is measured.
    BenchPeakMemory::measureRises(
        state, [&account](const QString &path) { return uploadAndMeasure(path, account); }, small, large,
        "rise_20mb_mib", "rise_200mb_mib");
}

} // namespace

BENCHMARK(BM_MeetingUploadMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
