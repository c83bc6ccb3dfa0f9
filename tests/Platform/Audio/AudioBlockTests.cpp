/*
 * Checks AudioBlock's frame arithmetic across formats, and that copying a block keeps it pointing
 * at the samples it was handed.
 */
#include "Platform/Audio/AudioBlock.h"

#include <QTest>

class AudioBlockTests : public QObject
{
    Q_OBJECT

private slots:
    void countsWholeFrames_data();
    void countsWholeFrames();
    void copiesShareTheSamples();
};

void AudioBlockTests::countsWholeFrames_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qsizetype>("frames");

    // Frames are samples divided by channels, rounded down: 7 stereo samples make 3 frames and the
    // odd sample is dropped.
    QTest::newRow("mono") << 4096 << 16000 << 1 << true << qsizetype(4096);
    QTest::newRow("stereo") << 8 << 44100 << 2 << true << qsizetype(4);
    QTest::newRow("partial frame dropped") << 7 << 44100 << 2 << true << qsizetype(3);
    QTest::newRow("empty") << 0 << 16000 << 1 << true << qsizetype(0);
    // A block with no channels or no rate is invalid and counts no frames.
    QTest::newRow("no channels") << 8 << 16000 << 0 << false << qsizetype(0);
    QTest::newRow("no rate") << 8 << 0 << 1 << false << qsizetype(0);
}

void AudioBlockTests::countsWholeFrames()
{
    QFETCH(int, samples);
    QFETCH(int, sampleRate);
    QFETCH(int, channelCount);
    QFETCH(bool, valid);
    QFETCH(qsizetype, frames);

    // Every sample is 0.5, and the start time 256 000 is passed through as given.
    const AudioBlock block(QList<float>(samples, 0.5f), sampleRate, channelCount, 256'000);
    QCOMPARE(block.isValid(), valid);
    QCOMPARE(block.frameCount(), frames);
    // The sample count covers whole frames only, so the 7 stereo samples count as 6.
    QCOMPARE(block.sampleCount(), frames * channelCount);
    QCOMPARE(block.startTime(), qint64(256'000));
    QVERIFY(!AudioBlock().isValid());
}

void AudioBlockTests::copiesShareTheSamples()
{
    QList<float> samples{0.25f, -0.5f, 1.0f};
    const float *handed = samples.constData();
    // The moved list's buffer becomes the block's, and the copy points at that same buffer rather
    // than at one of its own.
    const AudioBlock block(std::move(samples), 48000, 1);
    const AudioBlock copy = block; // as when queued to another thread
    QCOMPARE(block.constData(), handed);
    QCOMPARE(copy.constData(), handed);
    QCOMPARE(copy.samples(), QList<float>({0.25f, -0.5f, 1.0f}));
}

QTEST_GUILESS_MAIN(AudioBlockTests)
#include "AudioBlockTests.moc"
