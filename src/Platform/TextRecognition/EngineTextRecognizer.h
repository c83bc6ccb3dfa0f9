#pragma once

#include "Platform/TextRecognition/TextRecognitionEngine.h"
#include "Platform/TextRecognition/TextRecognizer.h"

#include <QThreadPool>

#include <memory>

// Runs an engine on a worker thread of its own, one picture at a time, and
// hands the lines back on the caller's thread. The engine keeps its state
// (the loaded model) for the recognizer's life. Destroying the recognizer
// cancels a recognition under way and waits for the engine to let go.
class EngineTextRecognizer final : public TextRecognizer
{
    Q_OBJECT

public:
    explicit EngineTextRecognizer(std::shared_ptr<TextRecognitionEngine> engine, QObject *parent = nullptr);
    ~EngineTextRecognizer() override;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    // Throws TextRecognitionError when the engine fails on `image`.
    QCoro::Task<QStringList> recognizeLines(QImage image, int maxLines) override;

private:
    std::shared_ptr<TextRecognitionEngine> m_engine;
    // One thread that never expires: the engine stays on it.
    QThreadPool m_worker;
};
