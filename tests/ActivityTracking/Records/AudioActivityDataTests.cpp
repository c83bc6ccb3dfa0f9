/*
 * Checks that an audio record names its intent as text: "unknown" when it has none, otherwise the
 * intent's lower-case raw value.
 */
#include "ActivityTracking/Records/AudioActivityData.h"

#include <QtTest>

class AudioActivityDataTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anUtteranceWithoutIntentIsWrittenAsUnknown()
    {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        // Fields in order are transcript, start, end and intent; the transcript is kept untrimmed.
        const AudioActivityData heard{QStringLiteral(" open the notes "), start, start.addSecs(3), std::nullopt};

        QCOMPARE(heard.intentRawValue(), QStringLiteral("unknown"));
        QCOMPARE(heard.transcript, QStringLiteral(" open the notes "));
    }

    void anUtteranceWithIntentIsWrittenWithIt()
    {
        const AudioActivityData heard{QStringLiteral("what time is it?"), {}, {}, IntentType::Question};

        QCOMPARE(heard.intentRawValue(), QStringLiteral("question"));
    }
};

QTEST_GUILESS_MAIN(AudioActivityDataTests)
#include "AudioActivityDataTests.moc"
