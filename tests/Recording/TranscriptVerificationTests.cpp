/*
 * Checks TranscriptVerification::check on folders holding chosen transcript files, comparing the
 * report's lines and its pass flag row by row. Each report lists transcript.txt, summary.txt and
 * raw_transcript.txt in that order, as counted, empty or missing, and lists emergency_backup.txt
 * only when it exists.
 */
#include "Recording/TranscriptVerification.h"

#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A file's content, or null for a file that is not there.
using Files = QMap<QString, QString>;
}

class TranscriptVerificationTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_data();
    void check();
};

void TranscriptVerificationTests::check_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("passed");

    const QString missingSummary = u"❌ summary.txt: MISSING"_s;
    // The raw transcript alone passes, even with transcript and summary missing.
    QTest::newRow("only the raw transcript")
        << Files{{u"raw_transcript.txt"_s, u"hello there"_s}}
        << QStringList{u"❌ transcript.txt: MISSING"_s, missingSummary, u"✅ raw_transcript.txt: 11 chars"_s} << true;
    QTest::newRow("an empty transcript, nothing else")
        << Files{{u"transcript.txt"_s, QString()}}
        << QStringList{u"⚠️ transcript.txt: EXISTS but EMPTY"_s, missingSummary, u"❌ raw_transcript.txt: MISSING"_s}
        << false;
    // The backup gets a line of its own but does not make the check pass.
    QTest::newRow("the emergency backup is listed but does not count")
        << Files{{u"emergency_backup.txt"_s, u"kept"_s}}
        << QStringList{u"❌ transcript.txt: MISSING"_s, missingSummary, u"❌ raw_transcript.txt: MISSING"_s,
                       u"✅ emergency_backup.txt: 4 chars"_s}
        << false;
    // Each thumbs-up with its skin-tone modifier counts as one character, so ten of them count 10.
    QTest::newRow("characters as a reader counts them")
        << Files{{u"transcript.txt"_s, u"👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"_s}, {u"summary.txt"_s, u"ok"_s}}
        << QStringList{u"✅ transcript.txt: 10 chars"_s, u"✅ summary.txt: 2 chars"_s, u"❌ raw_transcript.txt: MISSING"_s}
        << true;
    const QString lost = u"ERROR: Transcript was lost. This is a critical failure.\n\nMeeting: Dec 12, 16:30"_s;
    // Files with content still fail when that content is the lost-transcript error text.
    QTest::newRow("the failure text is no transcript")
        << Files{{u"transcript.txt"_s, lost}, {u"summary.txt"_s, lost}, {u"raw_transcript.txt"_s, QString()}}
        << QStringList{u"✅ transcript.txt: 79 chars"_s, u"✅ summary.txt: 79 chars"_s,
                       u"⚠️ raw_transcript.txt: EXISTS but EMPTY"_s}
        << false;
}

void TranscriptVerificationTests::check()
{
    QFETCH(Files, files);
    QTemporaryDir folder;
    // Every entry in the map is written, a null content as an empty file; only names absent from
    // the map are missing.
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        QVERIFY(TestFiles::writeFile(QDir(folder.path()).filePath(file.key()), file.value().toUtf8()));
    const TranscriptVerification::Report report = TranscriptVerification::check(folder.path());
    QTEST(report.lines, "lines");
    QTEST(report.passed, "passed");
}

QTEST_GUILESS_MAIN(TranscriptVerificationTests)
#include "TranscriptVerificationTests.moc"
