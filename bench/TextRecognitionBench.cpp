#include "Platform/TextRecognition/TextRecognizerFactory.h"

#include "BenchCpuShare.h"
#include "WaitForTask.h"
#include "WidgetBenchApplication.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

// Text recognition of the frontmost window against the whole screen: a
// 1280 x 800 window full of screen text and a 1920 x 1080 screen of the same
// text density, read by the real recognizer, measured alternately. The CPU
// is the process's (every thread counts). Goals: the window costs at most
// half the screen (window_to_screen <= 0.5) and at most 2.5 s of one core
// (window_cpu_s).
namespace {

constexpr int kMaxLines = 50;

// Paragraphs of plain words in 14 px DejaVu Sans, 20 px apart, as a
// document or chat window shows them; the same words for both pictures.
QImage screenText(QSize size)
{
    static const QStringList words = {
        u"the"_s,     u"window"_s,  u"reading"_s, u"follows"_s, u"project"_s,  u"meeting"_s, u"notes"_s,
        u"status"_s,  u"update"_s,  u"of"_s,      u"and"_s,     u"customer"_s, u"review"_s,  u"draft"_s,
        u"release"_s, u"tomorrow"_s, u"at"_s,     u"for"_s,     u"with"_s,     u"budget"_s,  u"schedule"_s,
        u"report"_s,  u"team"_s,    u"design"_s,  u"numbers"_s, u"2024"_s,     u"Q3"_s,      u"items"_s,
    };
    QRandomGenerator random(29);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(0x1e, 0x1e, 0x1e));
    const QFontMetrics metrics(font);
    constexpr int margin = 16;
    constexpr int lineHeight = 20;
    int line = 0;
    for (int baseline = margin + lineHeight; baseline < size.height() - margin; baseline += lineHeight, ++line) {
        // A blank line between paragraphs of eight.
        if (line % 9 == 8)
            continue;
        QString text;
        for (;;) {
            const QString word = words[random.bounded(int(words.size()))];
            const QString longer = text.isEmpty() ? word : text + u' ' + word;
            if (metrics.horizontalAdvance(longer) > size.width() - 2 * margin)
                break;
            text = longer;
        }
        painter.drawText(margin, baseline, text);
    }
    return picture;
}

bool tesseractMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libtesseract.so");
}

struct Reading
{
    double cpuSeconds = 0;
    qsizetype lines = 0;
};

Reading read(TextRecognizer &recognizer, const QImage &picture)
{
    const double before = BenchCpuShare::processCpuSeconds();
    const QStringList lines = waitForTask(recognizer.recognizeLines(picture, kMaxLines), 120'000);
    return {BenchCpuShare::processCpuSeconds() - before, lines.size()};
}

void BM_TextRecognitionWindowVsScreen(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    const bool mappedBeforeLoad = tesseractMapped();
    const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
    if (!recognizer->isAvailable()) {
        state.SkipWithError(qPrintable(recognizer->unavailableReason()));
        return;
    }
    const QImage window = screenText(QSize(1280, 800));
    const QImage screen = screenText(QSize(1920, 1080));
    // The model loads with the first picture.
    read(*recognizer, screenText(QSize(200, 60)));

    Reading windowTotal;
    Reading screenTotal;
    int round = 0;
    for (auto _ : state) {
        // Each goes first every other round, so neither always meets a
        // warmer cache or a quieter machine.
        const bool windowFirst = round++ % 2 == 0;
        const Reading first = read(*recognizer, windowFirst ? window : screen);
        const Reading second = read(*recognizer, windowFirst ? screen : window);
        const Reading &ofWindow = windowFirst ? first : second;
        const Reading &ofScreen = windowFirst ? second : first;
        windowTotal.cpuSeconds += ofWindow.cpuSeconds;
        windowTotal.lines = ofWindow.lines;
        screenTotal.cpuSeconds += ofScreen.cpuSeconds;
        screenTotal.lines = ofScreen.lines;
    }
    state.counters["window_cpu_s"] = windowTotal.cpuSeconds / round;
    state.counters["screen_cpu_s"] = screenTotal.cpuSeconds / round;
    state.counters["window_to_screen"] = windowTotal.cpuSeconds / screenTotal.cpuSeconds;
    state.counters["window_lines"] = double(windowTotal.lines);
    state.counters["screen_lines"] = double(screenTotal.lines);
    // 0: the program maps no Tesseract before its module is loaded.
    state.counters["tesseract_mapped_before_load"] = mappedBeforeLoad ? 1 : 0;
}
BENCHMARK(BM_TextRecognitionWindowVsScreen)->Iterations(4)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
