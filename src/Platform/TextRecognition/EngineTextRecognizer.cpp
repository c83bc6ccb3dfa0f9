#include "Platform/TextRecognition/EngineTextRecognizer.h"

#include "Platform/TextRecognition/TextRecognitionError.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

// A picture's place in the queue: finished when the engine is its, or when
// it is dropped (a newer picture came, or the recognizer went).
struct EngineTextRecognizer::Turn
{
    enum class Outcome { Dropped, Granted, Superseded };
    QPromise<void> promise;
    Outcome outcome = Outcome::Dropped;

    void finish(Outcome how)
    {
        outcome = how;
        promise.finish();
    }
};

EngineTextRecognizer::EngineTextRecognizer(std::shared_ptr<TextRecognitionEngine> engine, QObject *parent)
    : TextRecognizer(parent)
    , m_engine(std::move(engine))
{
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    m_worker.setObjectName(QStringLiteral("Text recognition"));
}

EngineTextRecognizer::~EngineTextRecognizer()
{
    // The picture waiting and the one under way give up at once, so their
    // callers hear of it.
    if (const std::shared_ptr<Turn> waiting = std::exchange(m_waiting, nullptr))
        waiting->finish(Turn::Outcome::Dropped);
    m_engine->cancel();
    m_worker.waitForDone();
}

QCoro::Task<QStringList> EngineTextRecognizer::recognizeLines(QImage image, int maxLines)
{
    if (image.isNull() || maxLines <= 0)
        co_return QStringList();
    const QPointer<EngineTextRecognizer> self(this);
    // The engine, not this recognizer, is what the reading holds on to.
    const std::shared_ptr<TextRecognitionEngine> engine = m_engine;
    std::shared_ptr<Turn> turn;
    bool holdsEngine = false;
    // However this reading ends, even dropped by its caller while it waits,
    // the engine goes to the next picture and no stale turn stays queued.
    const auto handOver = qScopeGuard([self, &turn, &holdsEngine] {
        if (!self)
            return;
        if (turn && self->m_waiting == turn)
            self->m_waiting.reset();
        if (holdsEngine || (turn && turn->outcome == Turn::Outcome::Granted))
            self->passTurn();
    });
    if (m_running) {
        if (const std::shared_ptr<Turn> older = std::exchange(m_waiting, nullptr))
            older->finish(Turn::Outcome::Superseded);
        turn = std::make_shared<Turn>();
        turn->promise.start();
        m_waiting = turn;
        // Named, not a temporary: GCC 12 gets the lifetimes of temporaries
        // in a co_await expression wrong.
        const QFuture<void> granted = turn->promise.future();
        co_await granted;
        if (turn->outcome == Turn::Outcome::Superseded)
            throw TextRecognitionError(u"superseded by a newer picture"_s);
        if (turn->outcome != Turn::Outcome::Granted || !self)
            throw TextRecognitionError(u"text recognition was cancelled"_s);
    }
    m_running = true;
    holdsEngine = true;
    // The picture is shared, not moved, into the worker's job.
    QFuture<TextRecognitionResult> recognized = QtConcurrent::run(
        &m_worker, [engine, image, maxLines] { return engine->recognizeLines(image, maxLines); });
    TextRecognitionResult result = co_await recognized;
    if (!result.error.isEmpty())
        throw TextRecognitionError(result.error);
    co_return std::move(result.lines);
}

void EngineTextRecognizer::passTurn()
{
    m_running = false;
    if (const std::shared_ptr<Turn> next = std::exchange(m_waiting, nullptr)) {
        // Taken at once, so a picture that comes before the waiter resumes
        // waits behind it rather than overtaking it.
        m_running = true;
        next->finish(Turn::Outcome::Granted);
    }
}
