#pragma once

#include "MachineCommands/BridgeHttpRequest.h"

#include <QByteArray>
#include <QByteArrayView>

// Collects the bytes of one bridge connection and cuts a request out of
// them once its header block and its declared body have arrived. Anything
// it cannot frame safely (bad request line, unusable or oversized
// Content-Length, endless header block) is refused with a status instead
// of being waited on forever.
class BridgeHttpRequestParser
{
public:
    enum class State {
        Incomplete, // wait for more bytes
        Complete,   // takeRequest() holds the request
        Refused,    // answer refusalStatus() and close
    };

    struct Limits
    {
        qsizetype maxHeaderBytes = 64 * 1024;
        // Large enough for screenshots posted back as base64 text.
        qint64 maxBodyBytes = 32LL * 1024 * 1024;
    };

    BridgeHttpRequestParser();
    explicit BridgeHttpRequestParser(Limits limits);

    void append(QByteArrayView bytes);
    // Tries to frame a request from what has arrived so far. After Refused
    // the parser stays refused.
    State parse();

    // The request of the last Complete parse.
    BridgeHttpRequest takeRequest();
    // 400 or 431 after Refused; 0 otherwise.
    int refusalStatus() const { return m_refusalStatus; }
    qsizetype bufferedBytes() const { return m_buffer.size(); }

private:
    State refuse(int status);

    Limits m_limits;
    QByteArray m_buffer;
    BridgeHttpRequest m_request;
    int m_refusalStatus = 0;
};
