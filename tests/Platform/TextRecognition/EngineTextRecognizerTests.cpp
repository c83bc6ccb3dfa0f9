#include "Platform/TextRecognition/EngineTextRecognizer.h"
#include "Platform/TextRecognition/TextRecognitionError.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// An engine that reads each picture's name as its one line, once the test
// lets it: a reading blocks the worker until then.
class GatedEngine final : public TextRecognitionEngine
{
public:
    TextRecognitionResult recognizeLines(const QImage &image, int) override
    {
        {
            const QMutexLocker lock(&m_mutex);
            m_started.append(image.text(u"name"_s));
        }
        m_gate.acquire();
        if (m_cancelled)
            return {{}, u"text recognition was cancelled"_s};
        return {{image.text(u"name"_s)}, {}};
    }
    void cancel() override
    {
        m_cancelled = true;
        m_gate.release(1000);
    }

    void letOneThrough() { m_gate.release(); }
    QStringList started() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_started;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_started;
    QSemaphore m_gate;
    std::atomic_bool m_cancelled = false;
};

QImage picture(const QString &name)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setText(u"name"_s, name);
    return image;
}

struct Outcome
{
    bool done = false;
    QStringList lines;
    QString error;
};

QCoro::Task<> collect(QCoro::Task<QStringList> reading, std::shared_ptr<Outcome> outcome)
{
    try {
        outcome->lines = co_await std::move(reading);
    } catch (const TextRecognitionError &error) {
        outcome->error = error.description();
    }
    outcome->done = true;
}

std::shared_ptr<Outcome> start(EngineTextRecognizer &recognizer, const QString &name)
{
    auto outcome = std::make_shared<Outcome>();
    collect(recognizer.recognizeLines(picture(name), 5), outcome);
    return outcome;
}

} // namespace

// The recognizer's queue in front of its engine: one picture read, one
// waiting, whatever the rate pictures come at.
class EngineTextRecognizerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A flood of pictures behind a slow one: each newer one takes the
    // waiting place, its predecessor hears it was superseded, and the engine
    // reads only the one under way and the last.
    void aFloodKeepsOnePictureWaiting()
    {
        const auto engine = std::make_shared<GatedEngine>();
        EngineTextRecognizer recognizer(engine);
        const auto first = start(recognizer, u"first"_s);
        QTRY_COMPARE(engine->started(), QStringList{u"first"_s});

        QList<std::shared_ptr<Outcome>> flood;
        for (int i = 0; i < 500; ++i) {
            flood.append(start(recognizer, u"picture %1"_s.arg(i)));
            QCOMPARE(recognizer.runningCount(), 1);
            QCOMPARE(recognizer.waitingCount(), 1);
        }
        QTRY_VERIFY(flood.at(flood.size() - 2)->done);
        for (qsizetype i = 0; i + 1 < flood.size(); ++i) {
            QVERIFY(flood[i]->done);
            QVERIFY2(flood[i]->error.contains(u"superseded"_s), qPrintable(flood[i]->error));
        }
        QVERIFY(!flood.last()->done);
        QVERIFY(!first->done);

        engine->letOneThrough();
        QTRY_VERIFY(first->done);
        QCOMPARE(first->lines, QStringList{u"first"_s});
        QTRY_COMPARE(engine->started(), (QStringList{u"first"_s, u"picture 499"_s}));
        QCOMPARE(recognizer.runningCount(), 1);
        QCOMPARE(recognizer.waitingCount(), 0);
        engine->letOneThrough();
        QTRY_VERIFY(flood.last()->done);
        QCOMPARE(flood.last()->lines, QStringList{u"picture 499"_s});
        QCOMPARE(recognizer.runningCount(), 0);

        // Idle again: the next picture is read at once.
        const auto later = start(recognizer, u"later"_s);
        QTRY_COMPARE(engine->started().size(), 3);
        engine->letOneThrough();
        QTRY_VERIFY(later->done);
        QCOMPARE(later->lines, QStringList{u"later"_s});
    }

    // The recognizer going ends the picture under way and the one waiting,
    // and both callers hear it.
    void droppingTheRecognizerCancelsThePictureWaiting()
    {
        const auto engine = std::make_shared<GatedEngine>();
        auto recognizer = std::make_unique<EngineTextRecognizer>(engine);
        const auto running = start(*recognizer, u"running"_s);
        QTRY_COMPARE(engine->started().size(), 1);
        const auto waiting = start(*recognizer, u"waiting"_s);
        recognizer.reset();
        QTRY_VERIFY(running->done && waiting->done);
        QVERIFY2(running->error.contains(u"cancelled"_s), qPrintable(running->error));
        QVERIFY2(waiting->error.contains(u"cancelled"_s), qPrintable(waiting->error));
        QCOMPARE(engine->started(), QStringList{u"running"_s});
    }
};

QTEST_GUILESS_MAIN(EngineTextRecognizerTests)
#include "EngineTextRecognizerTests.moc"
