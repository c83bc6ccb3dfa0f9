#pragma once

#include "MachineCommands/BridgeHttpRequest.h"

#include <QByteArray>
#include <QByteArrayView>

// Collects the bytes of one bridge connection and cuts a request out of
// them once its header block and its declared body have arrived. Anything
// it cannot frame safely (bad request line, bare line feeds, control bytes,
// unusable or oversized Content-Length, a repeated header that must be
// single, endless header block) is refused with a status as soon as it is
// seen instead of being waited on.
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

    // The header block has been read; the body may still be arriving.
    bool hasHeaders() const { return m_hasHeaders; }
    // The Content-Length of the request once hasHeaders(); 0 without one.
    qint64 declaredBodyLength() const { return m_contentLength; }
    // The request line and headers once hasHeaders(), before the body is
    // complete; its body is still empty.
    const BridgeHttpRequest &head() const { return m_request; }
    // The bytes held after the header block: the body as far as it came.
    qint64 bodyBytesReceived() const { return m_hasHeaders ? m_buffer.size() - m_bodyStart : 0; }

    // The request of the last Complete parse.
    BridgeHttpRequest takeRequest();
    // 400 or 431 after Refused; 0 otherwise.
    int refusalStatus() const { return m_refusalStatus; }
    qsizetype bufferedBytes() const { return m_buffer.size(); }

private:
    State refuse(int status);
    // Checks the header bytes that arrived since the last call; false when
    // they cannot belong to a well-formed header block.
    bool scanHeaderBytes();
    State readHeaderBlock(qsizetype headerEnd);

    Limits m_limits;
    QByteArray m_buffer;
    BridgeHttpRequest m_request;
    int m_refusalStatus = 0;

    // Progress of scanHeaderBytes().
    qsizetype m_scanned = 0;
    bool m_inRequestLine = true;
    bool m_inMethod = true;

    bool m_hasHeaders = false;
    qsizetype m_bodyStart = 0;
    qint64 m_contentLength = 0;
};
