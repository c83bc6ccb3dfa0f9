#include "Platform/TextRecognition/EngineTextRecognizer.h"

#include "Platform/TextRecognition/TextRecognitionError.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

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
    // Pictures still queued give up at once too, so their callers hear of it.
    m_engine->cancel();
    m_worker.waitForDone();
}

QCoro::Task<QStringList> EngineTextRecognizer::recognizeLines(QImage image, int maxLines)
{
    if (image.isNull() || maxLines <= 0)
        co_return QStringList();
    // The task holds the engine, not this recognizer. The future is a named
    // value and the picture is shared, not moved: GCC 12 gets the lifetimes
    // of temporaries in a co_await expression wrong.
    QFuture<TextRecognitionResult> recognized =
        QtConcurrent::run(&m_worker, [engine = m_engine, image, maxLines] {
            return engine->recognizeLines(image, maxLines);
        });
    TextRecognitionResult result = co_await recognized;
    if (!result.error.isEmpty())
        throw TextRecognitionError(result.error);
    co_return std::move(result.lines);
}
