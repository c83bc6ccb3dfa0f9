#pragma once

#include <QtGlobal>

// The waits and bounds of a streaming transcriber. The defaults are the
// product's; tests shorten them.
struct TranscriberTimings
{
    // The service is not trusted: a bigger frame or message closes the
    // socket, more turns a second or a longer transcript end the session.
    qint64 maxIncomingMessageBytes = 1024 * 1024;
    int maxTurnsPerSecond = 50;
    qsizetype maxTranscriptChars = 1024 * 1024;

    // A finished turn waits this long, so a later message for the same turn
    // (the formatted text) can still replace it.
    int finalEmissionDelayMs = 200;
    // A failed token request is asked again after this wait.
    int tokenRetryDelayMs = 5'000;
    // The token is renewed this long before it runs out.
    int renewalLeadMs = 60'000;
    // A token already due for renewal when it arrives is renewed after this
    // wait rather than at once, so a backend handing out short tokens does
    // not make us reconnect in a loop.
    int dueRenewalDelayMs = 5'000;
    // After a session that failed, whether or not it reached "Begin", the
    // next attempt (and its token request) waits, from this doubling up to
    // the maximum. A session that stayed up this long counts as settled: its
    // end is no failure, and the next one opens at once.
    int reconnectInitialDelayMs = 1'000;
    int reconnectMaxDelayMs = 30'000;
    int sessionSettledAfterMs = 60'000;
    // While audio goes out, a session with no message from the service for
    // this long is taken as dead and replaced.
    int serviceSilenceTimeoutMs = 30'000;
    // A socket that has not opened by then counts as failed.
    int socketOpenTimeoutMs = 15'000;
    // After "Terminate" the service still sends the turn in progress as a
    // final, then "Termination"; a stop keeps the socket open this long for
    // them, and otherwise keeps the turn as it last heard it. Short of the
    // 3 s a meeting's stop waits for its last turn, so that turn still
    // reaches the meeting when the service never answers.
    int terminationAnswerWaitMs = 2'500;
    int tokenRequestTimeoutMs = 15'000;
    // The transcript feed: period, shortest gap between two sends, and how
    // far back the text it sends reaches.
    int feedIntervalMs = 5'000;
    int feedMinimumGapMs = 4'500;
    int feedWindowMs = 20'000;
};
