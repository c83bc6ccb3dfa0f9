/*
 * Feeds AudioBlockMixer blocks from two streams and checks what its callback emits. The
 * data-driven case replays a list of pushes tagged by stream, flushes when asked, and compares the
 * collected samples to the expected mix within 1e-6. The threaded case pushes from two threads at
 * once and checks that the frame count and the sample sum come through whole.
 */
#include "Recording/AudioBlockMixer.h"

#include <QTest>

#include <thread>

using Pushes = QList<QPair<int, QList<float>>>;

// Two streams of mono audio mixed, a lag of four frames allowed.
class AudioBlockMixerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mixes_data()
    {
        QTest::addColumn<Pushes>("pushes");
        QTest::addColumn<bool>("flush");
        QTest::addColumn<QList<float>>("mixed");

        QTest::newRow("summed frame by frame")
            << Pushes{{0, {0.25f, -0.5f}}, {1, {0.5f, 0.25f}}} << false << QList<float>{0.75f, -0.25f};
        // Three frames against one: 0.1 + 0.2 gives 0.3, and the two frames left over stay held
        // because they are within the four-frame lag.
        QTest::newRow("held until the other stream has them")
            << Pushes{{0, {0.1f, 0.1f, 0.1f}}, {1, {0.2f}}} << false << QList<float>{0.3f};
        // 0.75 + 0.5 = 1.25 comes out as 1.0, and -0.75 + -0.5 = -1.25 comes out as -1.0.
        QTest::newRow("held within [-1, 1]")
            << Pushes{{0, {0.75f, -0.75f}}, {1, {0.5f, -0.5f}}} << false << QList<float>{1.0f, -1.0f};
        // The other stream stalled: what lies beyond the lag is heard alone.
        QTest::newRow("a stream ahead by more than the lag")
            << Pushes{{0, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}}} << false << QList<float>{0.1f, 0.2f};
        // The flush sums 0.1 + 0.5 to 0.6, then sends out 0.2 and 0.3 unchanged, as if the other
        // stream were silent.
        QTest::newRow("a flush mixes what is held with silence")
            << Pushes{{0, {0.1f, 0.2f, 0.3f}}, {1, {0.5f}}} << true << QList<float>{0.6f, 0.2f, 0.3f};
        // The 48000 Hz block is pushed on stream 0 and must leave no trace, so only 0.1 + 0.2 =
        // 0.3 comes out.
        QTest::newRow("another format is dropped")
            << Pushes{{0, {0.1f}}, {2, {0.9f}}, {1, {0.2f}}} << false << QList<float>{0.3f};
    }
    void mixes()
    {
        QFETCH(Pushes, pushes);
        QFETCH(bool, flush);
        QFETCH(QList<float>, mixed);
        QList<float> out;
        // The callback asserts that every block it gets is 100 Hz mono and appends the samples in
        // the order they arrive, so out is the mixed signal as one list.
        AudioBlockMixer mixer(2, 100, 1, 4, [&out](const AudioBlock &block) {
            QCOMPARE(block.sampleRate(), 100);
            QCOMPARE(block.channelCount(), 1);
            out.append(block.samples());
        });
        for (const auto &[stream, samples] : pushes) {
            // Stream 2 stands for a block in the wrong format.
            if (stream == 2)
                mixer.push(0, AudioBlock(samples, 48000, 1));
            else
                mixer.push(stream, AudioBlock(samples, 100, 1));
        }
        if (flush)
            mixer.flush();
        QCOMPARE(out.size(), mixed.size());
        for (qsizetype i = 0; i < mixed.size(); ++i)
            QVERIFY2(qAbs(out.at(i) - mixed.at(i)) < 1e-6f, qPrintable(QString::number(out.at(i))));
    }

    // Two capture threads at once: every frame of both comes out once.
    void twoThreadsLoseNothing()
    {
        double total = 0;
        qsizetype frames = 0;
        // A lag of 1 << 20 frames keeps either stream from being sent out alone before the flush,
        // so each output frame is one frame from each stream. 500 × 10 = 5000 frames per stream
        // should give 5000 out, and a total of 2 × 5000 × 0.001 = 10.
        AudioBlockMixer mixer(2, 100, 1, 1 << 20, [&](const AudioBlock &block) {
            frames += block.frameCount();
            for (float sample : block.samples())
                total += sample;
        });
        auto feed = [&mixer](int stream) {
            for (int block = 0; block < 500; ++block)
                mixer.push(stream, AudioBlock(QList<float>(10, 0.001f), 100, 1));
        };
        std::thread first(feed, 0);
        std::thread second(feed, 1);
        first.join();
        second.join();
        // Both threads are joined before the flush, so the counts below cover every frame that was
        // pushed.
        mixer.flush();
        QCOMPARE(frames, qsizetype(5000));
        // The 1e-3 margin allows for float rounding over 5000 summed frames.
        QVERIFY(qAbs(total - 10.0) < 1e-3);
    }
};

QTEST_GUILESS_MAIN(AudioBlockMixerTests)
#include "AudioBlockMixerTests.moc"
