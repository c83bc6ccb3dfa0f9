#pragma once

#include "Platform/TextRecognition/TextRecognitionEngine.h"

#include <atomic>
#include <memory>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract with its English model, started on the first picture and kept
// for the engine's life. Pictures are read in grey with automatic page
// segmentation; each text line is one entry. A reading runs on the calling
// thread alone: Tesseract's OpenMP threads cost several times the CPU for a
// reading hardly faster.
class TesseractEngine final : public TextRecognitionEngine
{
public:
    TesseractEngine();
    ~TesseractEngine() override;

    TextRecognitionResult recognizeLines(const QImage &image, int maxLines) override;
    void cancel() override;

private:
    // Empty when Tesseract is ready, else why it is not.
    QString start();

    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    bool m_started = false;
    QString m_startError;
    std::atomic_bool m_cancelled = false;
};
