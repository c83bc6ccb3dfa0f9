/*
 * Checks the system's AAC writer end to end. Most tests build a stereo tone in memory and drive a
 * writer from AudioFileWriterFactory::create through open, block writes, flushToDisk, finish or
 * recover on a file in a fresh temporary folder. They then decode the result with DecodedAudioFile
 * and check codec, rate, channels, length, loudness and box layout. The tests also check
 * owner-only permissions and that no stray folder entries remain. Failed calls must leave an error
 * string and leave existing files as they were, and a missing module path yields a writer that
 * reports itself unavailable.
 */
#include "DecodedAudioFile.h"
#include "Platform/AudioEncoding/AudioFileWriterFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The system's AAC writer, loaded from its module: what it writes plays as
// 44.1 kHz stereo AAC for as long as was written, a clean finish leaves a
// plain M4A, and a file whose writer died keeps its complete fragments.
namespace {

constexpr int rate = AudioFileWriter::sampleRate;

// `seconds` of a 440 Hz tone at half scale, interleaved stereo.
std::vector<float> tone(double seconds)
{
    // Frames are rounded to the nearest whole one: with a rate of 44100, 0.01 s gives 441 frames,
    // so the vector holds 882 floats with both channels equal.
    const auto frames = qsizetype(std::lround(seconds * rate));
    std::vector<float> samples(size_t(frames) * 2);
    for (qsizetype i = 0; i < frames; ++i) {
        const float value = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
        samples[size_t(2 * i)] = value;
        samples[size_t(2 * i + 1)] = value;
    }
    return samples;
}

// Feeds the samples in pieces of `block` frames, the last one shorter, and stops at the first
// refused write so the caller can print the writer's error. At 44100, 3 s in blocks of 4096 is 32
// full blocks and one of 1228 frames.
bool writeInBlocks(AudioFileWriter &writer, const std::vector<float> &samples, qsizetype block)
{
    const auto frames = qsizetype(samples.size() / 2);
    for (qsizetype at = 0; at < frames; at += block) {
        // The pointer advances by two floats per frame because the samples are interleaved stereo.
        if (!writer.write(samples.data() + 2 * at, std::min(block, frames - at)))
            return false;
    }
    return true;
}

QStringList folderEntries(const QTemporaryDir &folder)
{
    // Hidden and system entries are listed too, so a leftover dot-prefixed temporary file beside
    // the recording makes the comparison fail.
    return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class AudioFileWriterFactoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the whole run early, printing the expected path, when the module is not where the
        // factory looks for it.
        QVERIFY2(QFile::exists(AudioFileWriterFactory::modulePath()), qPrintable(AudioFileWriterFactory::modulePath()));
    }

    void finishedFilePlaysAsWritten_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qsizetype>("block");
        QTest::newRow("3 s in capture-sized blocks") << 3.0 << qsizetype(4096);
        // At 44100, 7.3 s is 321930 frames, exactly 730 blocks of 441, so many small writes span
        // several fragments.
        QTest::newRow("7.3 s in odd blocks, several fragments") << 7.3 << qsizetype(441);
        QTest::newRow("a fraction of a frame") << 0.01 << qsizetype(4096);
        QTest::newRow("2.5 s in one block") << 2.5 << qsizetype(1 << 20);
    }
    void finishedFilePlaysAsWritten()
    {
        QFETCH(double, seconds);
        QFETCH(qsizetype, block);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        // Whatever the process's mask, the file is the user's alone.
        const mode_t mask = ::umask(0);
        const auto writer = AudioFileWriterFactory::create();
        QVERIFY(writer->isAvailable());
        const bool opened = writer->open(path);
        ::umask(mask);
        QVERIFY2(opened, qPrintable(writer->errorString()));
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        QVERIFY2(writeInBlocks(*writer, tone(seconds), block), qPrintable(writer->errorString()));
        QVERIFY2(writer->finish(), qPrintable(writer->errorString()));

        const DecodedAudioFile decoded = DecodedAudioFile::read(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QCOMPARE(decoded.codec, u"aac"_s);
        QCOMPARE(decoded.sampleRate, 44100);
        QCOMPARE(decoded.channelCount, 2);
        // The decoded length may differ from the written one by under 0.05 s, which also lets the
        // 0.01 s case pass.
        QVERIFY2(std::abs(decoded.seconds() - seconds) < 0.05, qPrintable(QString::number(decoded.seconds())));
        // The tone's amplitude is 0.5, so a peak above 0.3 shows the audio survived; very short
        // clips are not held to it.
        if (seconds > 0.5)
            QVERIFY2(decoded.peak > 0.3f, qPrintable(QString::number(decoded.peak)));
        // One plain movie, and the rewrite's temporary file is gone.
        QVERIFY2(!decoded.isFragmented() && decoded.boxes.contains(u"moov"_s), qPrintable(decoded.boxes.join(u' ')));
        QCOMPARE(folderEntries(folder), QStringList{u"chunk_0.m4a"_s});
        // The owner-only permissions must survive the rewrite that finish performs.
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    void refusesAPathThatExists_data()
    {
        QTest::addColumn<bool>("asLink");
        QTest::newRow("a file") << false;
        QTest::newRow("a link to where a file would go") << true;
    }
    void refusesAPathThatExists()
    {
        QFETCH(bool, asLink);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        const QString target = folder.filePath(u"elsewhere"_s);
        if (asLink) {
            // A link pointing at a file that does not exist: open must refuse it rather than
            // follow it, so the target is checked below to still be absent.
            QVERIFY(QFile::link(target, path));
        } else {
            QFile existing(path);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("kept");
        }
        const auto writer = AudioFileWriterFactory::create();
        QVERIFY(!writer->open(path));
        QVERIFY(!writer->errorString().isEmpty());
        QVERIFY(!QFile::exists(target));
        if (!asLink)
            QCOMPARE(QFileInfo(path).size(), 4);
    }

    void flushedFragmentsPlayBeforeTheFinish()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        const auto writer = AudioFileWriterFactory::create();
        QVERIFY(writer->open(path));
        // No finish yet: flushToDisk alone must make the completed fragments readable while the
        // writer is still open.
        QVERIFY(writeInBlocks(*writer, tone(5), 4096));
        QVERIFY2(writer->flushToDisk(), qPrintable(writer->errorString()));

        // Fragments of about 2 s: the ones up to 4 s are out.
        const DecodedAudioFile meanwhile = DecodedAudioFile::read(path);
        QVERIFY2(meanwhile.error.isEmpty(), qPrintable(meanwhile.error));
        QVERIFY(meanwhile.isFragmented());
        QVERIFY2(meanwhile.seconds() >= 3.9 && meanwhile.seconds() <= 5, qPrintable(QString::number(meanwhile.seconds())));

        QVERIFY(writer->finish());
        // Once finished, the whole 5 s must play.
        QVERIFY(std::abs(DecodedAudioFile::read(path).seconds() - 5) < 0.05);
    }

    void recoversTheFragmentsOfADeadWriter_data()
    {
        QTest::addColumn<qint64>("cutBytes");
        QTest::addColumn<bool>("diedRewriting");
        QTest::newRow("as it was left") << qint64(0) << false;
        QTest::newRow("cut inside its last fragment") << qint64(700) << false;
        // Its rewrite's copy is left beside it, and goes.
        QTest::newRow("died in its own rewrite") << qint64(0) << true;
    }
    void recoversTheFragmentsOfADeadWriter()
    {
        QFETCH(qint64, cutBytes);
        QFETCH(bool, diedRewriting);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        {
            // The writer is destroyed at the end of this scope without finish, leaving only what
            // was flushed.
            const auto writer = AudioFileWriterFactory::create();
            QVERIFY(writer->open(path));
            QVERIFY(writeInBlocks(*writer, tone(7), 4096));
            QVERIFY(writer->flushToDisk());
            // Gone without finishing.
        }
        // Shortens the file by cutBytes from its end; with zero it stays as the writer left it.
        QVERIFY(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() - cutBytes) == 0);
        if (diedRewriting) {
            // A hidden copy beside the recording, which recovery must remove, as the folder check
            // at the end shows.
            QFile copy(folder.filePath(u".chunk_0.m4a.k3j9x2.tmp"_s));
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write("half a rewrite");
        }

        const auto recovering = AudioFileWriterFactory::create();
        // A fresh writer recovers the file in place into a plain, unfragmented movie.
        QVERIFY2(recovering->recover(path), qPrintable(recovering->errorString()));
        const DecodedAudioFile decoded = DecodedAudioFile::read(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QVERIFY2(!decoded.isFragmented(), qPrintable(decoded.boxes.join(u' ')));
        QCOMPARE(decoded.sampleRate, 44100);
        QCOMPARE(decoded.channelCount, 2);
        // Less at most the fragment in progress and the one cut into.
        QVERIFY2(decoded.seconds() >= 3.9 && decoded.seconds() <= 7.05, qPrintable(QString::number(decoded.seconds())));
        QCOMPARE(folderEntries(folder), QStringList{u"chunk_0.m4a"_s});
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    void recoveryFindsNothingToPlay_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("onlyAHeader");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not audio") << QByteArray("meeting notes\n") << false;
        QTest::newRow("a header and no audio") << QByteArray() << true;
    }
    void recoveryFindsNothingToPlay()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, onlyAHeader);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"chunk_0.m4a"_s);
        if (onlyAHeader) {
            // This writer opens the file and is destroyed at the end of the block, leaving only
            // what open wrote.
            const auto writer = AudioFileWriterFactory::create();
            QVERIFY(writer->open(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // A byte snapshot taken before recovery, so the failed recovery can be shown to leave the
        // file unchanged.
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const auto writer = AudioFileWriterFactory::create();
        QVERIFY(!writer->recover(path));
        QVERIFY(!writer->errorString().isEmpty());
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        QCOMPARE(folderEntries(folder), QStringList{u"chunk_0.m4a"_s});
    }

    void finishingWithoutAudioIsNoPlayableFile()
    {
        QTemporaryDir folder;
        const auto writer = AudioFileWriterFactory::create();
        QVERIFY(writer->open(folder.filePath(u"chunk_0.m4a"_s)));
        // With no frames written there is nothing to play, so finish must fail and set an error.
        QVERIFY(!writer->finish());
        QVERIFY(!writer->errorString().isEmpty());
        // Closed either way.
        QVERIFY(!writer->write(tone(0.1).data(), 10));
    }

    void aMissingModuleGivesTheStandIn()
    {
        QTemporaryDir folder;
        // A module path that does not exist in the fresh folder makes the factory return a writer
        // that is not available instead of failing.
        const auto writer = AudioFileWriterFactory::create(folder.filePath(u"missing.so"_s));
        QVERIFY(!writer->isAvailable());
        QVERIFY(!writer->open(folder.filePath(u"chunk_0.m4a"_s)));
        QVERIFY(!writer->errorString().isEmpty());
        // A refused open must not create the file.
        QVERIFY(!QFile::exists(folder.filePath(u"chunk_0.m4a"_s)));
    }
};

// Runs the tests with a non-GUI application object, since nothing here draws.
QTEST_GUILESS_MAIN(AudioFileWriterFactoryTests)
#include "AudioFileWriterFactoryTests.moc"
