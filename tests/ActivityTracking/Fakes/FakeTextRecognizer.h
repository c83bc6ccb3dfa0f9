#pragma once

#include "Platform/TextRecognition/TextRecognizer.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>

#include <memory>

// Recognises the lines a test wrote into each picture's text key. While
// `holding`, every recognition waits until the test releases it, so a test
// can let a later pass overtake an earlier one.
class FakeTextRecognizer final : public TextRecognizer
{
public:
    static inline const QString textKey = QStringLiteral("lines");

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    QCoro::Task<QStringList> recognizeLines(QImage image, int maxLines) override
    {
        askedMaxLines = maxLines;
        QStringList lines = image.text(textKey).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (holding) {
            auto promise = std::make_shared<QPromise<QStringList>>();
            promise->start();
            const QFuture<QStringList> future = promise->future();
            held.append({promise, lines});
            co_await future;
        }
        co_return lines.mid(0, maxLines);
    }

    // Lets the held recognition `index` finish.
    void release(qsizetype index)
    {
        const Held entry = held.at(index);
        entry.promise->addResult(entry.lines);
        entry.promise->finish();
    }

    struct Held
    {
        std::shared_ptr<QPromise<QStringList>> promise;
        QStringList lines;
    };
    bool holding = false;
    QList<Held> held;
    int askedMaxLines = 0;
};
