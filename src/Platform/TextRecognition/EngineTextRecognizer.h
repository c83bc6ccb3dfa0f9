#pragma once

#include "Platform/TextRecognition/TextRecognitionEngine.h"
#include "Platform/TextRecognition/TextRecognizer.h"

#include <QThreadPool>

#include <memory>

// Runs an engine on a worker thread of its own, one picture at a time, and
// hands the lines back on the caller's thread. At most one picture waits
// behind the one being read: a newer one takes its place, and the caller of
// the one it replaced hears that it was superseded. The engine keeps its
// state (the loaded model) for the recognizer's life. Destroying the
// recognizer cancels a recognition under way and the one waiting, and waits
// for the engine to let go. Used from one thread.
class EngineTextRecognizer final : public TextRecognizer
{
    Q_OBJECT

public:
    explicit EngineTextRecognizer(std::shared_ptr<TextRecognitionEngine> engine, QObject *parent = nullptr);
    ~EngineTextRecognizer() override;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    // Throws TextRecognitionError when the engine fails on `image`, when a
    // newer picture took its place in the queue, or when the recognizer goes.
    QCoro::Task<QStringList> recognizeLines(QImage image, int maxLines) override;

    // Pictures being read (0 or 1) and waiting (0 or 1).
    int runningCount() const noexcept { return m_running ? 1 : 0; }
    int waitingCount() const noexcept { return m_waiting ? 1 : 0; }

private:
    struct Turn;

    // Hands the engine to the picture waiting, if any.
    void passTurn();

    std::shared_ptr<TextRecognitionEngine> m_engine;
    // One thread that never expires: the engine stays on it.
    QThreadPool m_worker;
    bool m_running = false;
    std::shared_ptr<Turn> m_waiting;
};
