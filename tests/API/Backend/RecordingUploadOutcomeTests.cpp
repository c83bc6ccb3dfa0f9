/*
 * Checks that RecordingUploadOutcome maps each way an upload can end to one kind and to the three
 * flags senders act on: stored, waiting to be sent again, and counted as a failed attempt. Each
 * data row holds an Ending, a callable that builds the outcome either through ofReply, from a
 * response with only its status set, or through ofError, from an error value. ofError may give no
 * outcome at all, and the test requires that exactly in the rows whose kind is left empty.
 */
#include "API/Backend/BackendError.h"
#include "API/Backend/RecordingUploadOutcome.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Platform/Network/TransportError.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using Kind = RecordingUploadOutcome::Kind;
// The outcome of one way an upload can end.
using Ending = std::function<std::optional<RecordingUploadOutcome>()>;

// Both types fill QTest columns, so both must be Qt meta-types.
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(std::optional<Kind>)

namespace {

// Builds an ending from a response whose status code is the only field set; status 0 is used for
// an ending with no HTTP reply.
Ending reply(int status)
{
    return [status] {
        HttpResponse response;
        response.statusCode = status;
        // ofReply yields a plain outcome, so it is wrapped to fit the optional that ofError can
        // leave empty.
        return std::optional<RecordingUploadOutcome>(RecordingUploadOutcome::ofReply(response));
    };
}

// Takes an error of any type that ofError accepts and captures a copy, so the row keeps it until
// the test runs.
template<typename Error>
Ending thrown(Error error)
{
    return [error] { return RecordingUploadOutcome::ofError(error); };
}

} // namespace

// The one judgement of what the recording store made of an upload, which
// the screen recorder, the microphone chunks and a meeting's steps share.
class RecordingUploadOutcomeTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judgesEveryEnding_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<std::optional<Kind>>("kind"); // nothing: left to the sender
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("sentAgain");
        QTest::addColumn<bool>("counted");

        // Only 200 and 201 count as stored, and neither is sent again.
        QTest::newRow("200") << reply(200) << std::optional(Kind::uploaded) << true << false << false;
        QTest::newRow("201: stored before") << reply(201) << std::optional(Kind::alreadyStored) << true << false << false;
        // A 401 waits to be sent again under a renewed session but is not counted as a failed
        // attempt.
        QTest::newRow("401: renew the session")
            << reply(401) << std::optional(Kind::waitsForRenewedSession) << false << true << false;
        // Time-outs, throttling and server errors (408, 429 and the 5xx statuses) wait to be
        // retried, and each one counts as a failed attempt.
        for (const int status : {408, 429, 500, 503, 599})
            QTest::addRow("%d", status) << reply(status) << std::optional(Kind::retryLater) << false << true << true;
        // Every other status here, including 2xx ones such as 202 and 204, ends the upload for
        // good: not stored and not sent again.
        for (const int status : {202, 204, 400, 403, 404, 413, 422})
            QTest::addRow("%d", status) << reply(status) << std::optional(Kind::final) << false << false << false;
        // Status 0 is judged like a lost connection.
        QTest::newRow("no HTTP reply") << reply(0) << std::optional(Kind::retryLater) << false << true << true;
        QTest::newRow("timed out") << thrown(TransportError(TransportError::TimedOut, u"timed out"_s))
                                   << std::optional(Kind::retryLater) << false << true << true;
        QTest::newRow("connection lost")
            << thrown(TransportError(TransportError::NetworkConnectionLost, u"lost"_s))
            << std::optional(Kind::retryLater) << false << true << true;
        // Sign-in problems are sent again once signed in, but they don't count against the
        // attempts.
        QTest::newRow("signed out") << thrown(BackendError::notSignedIn()) << std::optional(Kind::waitsForSignIn)
                                    << false << true << false;
        QTest::newRow("another account signed in")
            << thrown(BackendError::signedInAsAnotherAccount()) << std::optional(Kind::waitsForSignIn) << false << true
            << false;
        // A bad URL and an unreadable local file yield no outcome, leaving the sender to decide.
        QTest::newRow("no URL") << thrown(BackendError::invalidURL()) << std::optional<Kind>() << false << false << false;
        QTest::newRow("unreadable file") << thrown(DomainError(u"RecordingUpload"_s, 1, u"gone"_s))
                                         << std::optional<Kind>() << false << false << false;
    }

    // When the row's kind is empty, ofError must return nothing, and the flags go unchecked.
    void judgesEveryEnding()
    {
        QFETCH(Ending, ending);
        QFETCH(std::optional<Kind>, kind);
        const std::optional<RecordingUploadOutcome> outcome = ending();
        QCOMPARE(outcome.has_value(), kind.has_value());
        if (!outcome)
            return;
        QCOMPARE(outcome->kind(), *kind);
        QTEST(outcome->isStored(), "stored");
        QTEST(outcome->isWaiting(), "sentAgain");
        QTEST(outcome->countsAsFailedAttempt(), "counted");
    }
};

QTEST_GUILESS_MAIN(RecordingUploadOutcomeTests)
#include "RecordingUploadOutcomeTests.moc"
