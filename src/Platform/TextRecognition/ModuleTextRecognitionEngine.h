#pragma once

#include "Platform/TextRecognition/TextRecognitionEngine.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// The engine of a module that is loaded only with the first picture, on the
// thread that reads it: until a reading needs text recognition, nothing of
// the module (nor the libraries behind it) is mapped. Where the module
// cannot be loaded every picture reads as no line, as with the stand-in
// recognizer, and that is logged once.
class ModuleTextRecognitionEngine final : public TextRecognitionEngine
{
public:
    explicit ModuleTextRecognitionEngine(QString modulePath);
    ~ModuleTextRecognitionEngine() override;

    // Loads the module now (it stays loaded) and makes its engine; null when
    // it cannot, with the reason in `error`, logged once per process.
    static std::unique_ptr<TextRecognitionEngine> load(const QString &modulePath, QString &error);

    TextRecognitionResult recognizeLines(const QImage &image, int maxLines) override;
    void cancel() override;

private:
    TextRecognitionEngine *loadedEngine();

    const QString m_modulePath;
    std::atomic_bool m_cancelled = false;
    // Guards the loading against a cancel() from another thread.
    std::mutex m_mutex;
    bool m_loadTried = false;
    std::unique_ptr<TextRecognitionEngine> m_engine;
};
