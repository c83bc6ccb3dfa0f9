#pragma once

// The waits of a streaming transcriber. The defaults are the product's;
// tests shorten them.
struct TranscriberTimings
{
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
    // After an attempt that never reached "Begin" the next one waits, from
    // this doubling up to the maximum.
    int reconnectInitialDelayMs = 1'000;
    int reconnectMaxDelayMs = 30'000;
    // A socket that has not opened by then counts as failed.
    int socketOpenTimeoutMs = 15'000;
    int tokenRequestTimeoutMs = 15'000;
    // The transcript feed: period, shortest gap between two sends, and how
    // far back the text it sends reaches.
    int feedIntervalMs = 5'000;
    int feedMinimumGapMs = 4'500;
    int feedWindowMs = 20'000;
};
