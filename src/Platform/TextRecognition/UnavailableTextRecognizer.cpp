/*
 * A recognizer with no engine: it keeps the reason it was given and reads no text.
 */
#include "Platform/TextRecognition/UnavailableTextRecognizer.h"

UnavailableTextRecognizer::UnavailableTextRecognizer(QString reason, QObject *parent)
    : TextRecognizer(parent)
    , m_reason(std::move(reason))
{
}

QCoro::Task<QStringList> UnavailableTextRecognizer::recognizeLines(QImage, int)
{
    // Every picture, whatever its size or line limit, reads as no line at once, with no worker
    // thread.
    co_return QStringList();
}
