#include "Platform/TextRecognition/Tesseract/TesseractEngine.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

using namespace Qt::StringLiterals;

namespace {

// Screens show about 96 dots per inch; without a figure Tesseract guesses
// and says so on standard error for every picture.
constexpr int kScreenDotsPerInch = 96;

bool isCancelled(void *flag, int)
{
    return static_cast<std::atomic_bool *>(flag)->load(std::memory_order_relaxed);
}

// Tesseract spreads its network over OpenMP threads, several times the CPU
// for a little less time; on a busy desktop it cost several times the time
// too. OMP_THREAD_LIMIT cannot stop it: Qt Core already mapped libgomp,
// which read its environment then. With no active parallel level allowed,
// every parallel region started from this thread runs on it alone, whatever
// thread count the region asks for. The setting is this thread's own.
void keepToThisThread()
{
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
}

} // namespace

TesseractEngine::TesseractEngine() = default;

TesseractEngine::~TesseractEngine()
{
    if (m_api)
        m_api->End();
}

void TesseractEngine::cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
}

QString TesseractEngine::start()
{
    if (m_started)
        return m_startError;
    m_started = true;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The data path Debian's Tesseract was built with (or TESSDATA_PREFIX);
    // the engine mode the installed model has (LSTM for Debian's fast one).
    if (api->Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0) {
        m_startError = u"Tesseract could not load its English model (package tesseract-ocr-eng)"_s;
        return m_startError;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    m_api = std::move(api);
    return {};
}

TextRecognitionResult TesseractEngine::recognizeLines(const QImage &image, int maxLines)
{
    if (m_cancelled.load(std::memory_order_relaxed))
        return {{}, u"text recognition was cancelled"_s};
    if (const QString error = start(); !error.isEmpty())
        return {{}, error};
    if (image.isNull() || maxLines <= 0)
        return {};
    keepToThisThread();

    // One byte a pixel: what Tesseract binarises anyway, a quarter of the copy.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    m_api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    m_api->SetSourceResolution(kScreenDotsPerInch);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &isCancelled;
    monitor.cancel_this = &m_cancelled;
    const bool recognized = m_api->Recognize(&monitor) == 0;
    // A cancelled pass may stop anywhere: its lines are not the picture's.
    if (m_cancelled.load(std::memory_order_relaxed)) {
        m_api->Clear();
        return {{}, u"text recognition was cancelled"_s};
    }
    if (!recognized) {
        m_api->Clear();
        return {{}, u"Tesseract could not read the picture"_s};
    }

    TextRecognitionResult result;
    const std::unique_ptr<tesseract::ResultIterator> line(m_api->GetIterator());
    if (line) {
        do {
            const std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            const QString trimmed = QString::fromUtf8(text.get()).trimmed();
            if (!trimmed.isEmpty())
                result.lines.append(trimmed);
        } while (result.lines.size() < maxLines && line->Next(tesseract::RIL_TEXTLINE));
    }
    // The picture's memory is ours: Tesseract lets go of it here.
    m_api->Clear();
    return result;
}
