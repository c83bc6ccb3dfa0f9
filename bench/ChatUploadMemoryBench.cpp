#include "AppState/AppState.h"
#include "Features/Chat/AttachmentQueue.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/ChatMessageSender.h"
#include "Features/Chat/UploadedDocument.h"
#include "Features/Chat/Views/ChatImageView.h"
#include "Features/Chat/Views/ChatView.h"
#include "Features/Chat/Views/DocumentPreviewCard.h"
#include "Foundation/Logging/Logger.h"
#include "AppStateFixture.h"
#include "ScopedEnv.h"
#include "WidgetBenchApplication.h"
#include "BenchPeakMemory.h"
#include "UploadBackendProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// Sending a picture must not cost memory in proportion to its size: the file
// is streamed into the upload, and the composer's card and the message's
// bubble decode it only at the size they show. A 10 MB and a 100 MB picture
// (noise, so that the files are large for their pixels) are sent in turn
// through the chat screen, its sender and the upload route, against the fake
// backend in a child process (which keeps each body whole). For each, the
// rise of the peak resident memory over the resident memory before the send
// is measured (VmHWM reset through /proc/self/clear_refs):
//   QT_QPA_PLATFORM=offscreen kestrin_bench --benchmark_filter='BM_ChatUploadMemory'
// Counters: rise_10mb_mib, rise_100mb_mib (means over the iterations) and
// ratio (rise_100mb_mib / rise_10mb_mib), which should stay at or below 1.5.
// The argument names the pictures' format: JPEG (/0) or PNG (/1). A JPEG is
// decoded row by row at libjpeg's nearest eighth and averaged into the shown
// size as it comes; a PNG is read by Qt's reader with a scaled size.

namespace {

constexpr qint64 SmallPicture = 10 * 1024 * 1024;
constexpr qint64 LargePicture = 100 * 1024 * 1024;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A picture of noise of about `bytes` in `format`, written to `path`. Noise
// costs about the same number of bytes per pixel at any size, so a small
// sample picks the dimensions.
bool writeNoisePicture(const QString &path, qint64 bytes, const QByteArray &format)
{
    auto noise = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB888);
        QRandomGenerator random(7);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            random.fillRange(line, image.bytesPerLine() / int(sizeof(quint32)));
        }
        return image;
    };
    auto encodedSize = [&format](const QImage &image, const QString &to) -> qint64 {
        QImageWriter writer(to, format);
        writer.setQuality(100);
        if (!writer.write(image))
            return -1;
        return QFileInfo(to).size();
    };
    const int sampleSide = 512;
    const qint64 sampleBytes = encodedSize(noise(sampleSide, sampleSide), path);
    if (sampleBytes <= 0)
        return false;
    const double bytesPerPixel = double(sampleBytes) / (sampleSide * sampleSide);
    const int side = int(std::ceil(std::sqrt(double(bytes) / bytesPerPixel)));
    return encodedSize(noise(side, side), path) > 0;
}

// Sends `picture` with a line of text from a fresh chat screen and returns the
// rise of the peak resident memory in MiB, or nothing when the send did not
// go through within a minute.
std::optional<double> sendAndMeasure(AppStateFixture &fixture, const QString &picture)
{
    std::unique_ptr<AppState> store = fixture.makeStore();
    store->setActiveChat(u"upload-chat"_s);
    auto view = std::make_unique<ChatView>(*store, u"upload-chat"_s, false, std::nullopt);
    view->resize(600, 700);
    view->show();
    runFor(100);
    malloc_trim(0);

    if (!BenchPeakMemory::resetPeakResident())
        return std::nullopt;
    const double before = BenchPeakMemory::statusKiB("VmRSS:");

    auto *sender = view->findChild<ChatMessageSender *>();
    bool delivered = false;
    QEventLoop sent;
    QObject::connect(sender, &ChatMessageSender::messageDelivered, &sent, [&] {
        delivered = true;
        sent.quit();
    });
    QObject::connect(sender, &ChatMessageSender::messageFailed, &sent, &QEventLoop::quit);
    QTimer::singleShot(60'000, &sent, &QEventLoop::quit);
    view->attachmentQueue().addPickedFiles({QUrl::fromLocalFile(picture)});
    view->conversationState().setMessageText(u"the picture"_s);
    // The composer's card shows its thumbnail before the user sends, as on screen.
    for (int waited = 0; waited < 10'000; waited += 20) {
        const QList<DocumentPreviewCard *> cards = view->findChildren<DocumentPreviewCard *>();
        if (std::none_of(cards.begin(), cards.end(), [](const DocumentPreviewCard *c) { return c->isDecodingThumbnail(); }))
            break;
        runFor(20);
    }
    if (!view->sendMessage())
        return std::nullopt;
    sent.exec();
    // The bubble's picture settles too.
    for (int waited = 0; waited < 5'000; waited += 20) {
        const QList<ChatImageView *> pictures = view->findChildren<ChatImageView *>();
        if (std::none_of(pictures.begin(), pictures.end(), [](const ChatImageView *p) { return p->isLoading(); }))
            break;
        runFor(20);
    }
    runFor(50);
    const double peak = BenchPeakMemory::statusKiB("VmHWM:");

    view.reset();
    store.reset();
    runFor(50);
    malloc_trim(0);
    if (!delivered)
        return std::nullopt;
    return (peak - before) / 1024.0;
}

void BM_ChatUploadMemory(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    const QByteArray format = state.range(0) == 0 ? "jpeg" : "png";
    const QString suffix = state.range(0) == 0 ? u".jpg"_s : u".png"_s;
    static QTemporaryDir pictures;
    const QString small = pictures.filePath(u"ten"_s + suffix);
    const QString large = pictures.filePath(u"hundred"_s + suffix);
    if (!pictures.isValid() || (!QFile::exists(large) && (!writeNoisePicture(small, SmallPicture, format)
                                                          || !writeNoisePicture(large, LargePicture, format)))) {
        state.SkipWithError("cannot write the pictures");
        return;
    }
    malloc_trim(0);

    AppStateFixture fixture;
    UploadBackendProcess backend;
    if (!fixture.start() || backend.baseUrl().isEmpty()) {
        state.SkipWithError("cannot start the fake backend");
        return;
    }
    ScopedEnv environment("BACKEND_BASE_URL", backend.baseUrl());
    Logger::shared().setMinLogLevel(Logger::Level::Critical);
    // A first send of each puts what is made once (network, image plugins,
    // fonts) in place before anything is measured.
    if (!BenchPeakMemory::measureRises(
            state, [&fixture](const QString &path) { return sendAndMeasure(fixture, path); }, small, large,
            "rise_10mb_mib", "rise_100mb_mib"))
        return;
    state.counters["file_10mb_mib"] = double(QFileInfo(small).size()) / (1024.0 * 1024.0);
    state.counters["file_100mb_mib"] = double(QFileInfo(large).size()) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK(BM_ChatUploadMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
