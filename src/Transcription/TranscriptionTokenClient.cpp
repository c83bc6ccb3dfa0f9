/*
 * Fetches a speech-service token through the backend's meeting route and turns every backend
 * failure into one of the TranscriptionError kinds, logging the backend's detail before it throws.
 */
#include "Transcription/TranscriptionTokenClient.h"

#include "Foundation/Logging/Logger.h"
#include "API/Backend/MeetingRoutes.h"


using namespace Qt::StringLiterals;

namespace {

QString kindName(TranscriptionError::Kind kind)
{
    switch (kind) {
    case TranscriptionError::Kind::invalidTokenExpiry:
        return u"invalidTokenExpiry"_s;
    case TranscriptionError::Kind::failedToCreateURL:
        return u"failedToCreateURL"_s;
    case TranscriptionError::Kind::tokenRequestFailed:
        return u"tokenRequestFailed"_s;
    }
    // Reached only for a Kind outside the enumerators, as a cast can make; it falls back to the
    // general failure's name.
    return u"tokenRequestFailed"_s;
}

} // namespace

TranscriptionError::TranscriptionError(Kind kind)
    : KestrinError(kindName(kind))
    , m_kind(kind)
{
}

TranscriptionTokenClient::TranscriptionTokenClient(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
}

QCoro::Task<TranscriptionToken> TranscriptionTokenClient::fetchToken() const
{
    try {
        // The task is made inside the try, so a throw while starting the request reaches the same
        // handlers as one raised during the await.
        QCoro::Task<TranscriptionToken> asking =
            MeetingRoutes::createTranscriptionToken<TranscriptionToken>(tokenLifetimeSeconds, m_timeoutMs);
        TranscriptionToken token = co_await std::move(asking);
        KLOG_INFO(Audio, u"🔐 Received AssemblyAI token expiring at "_s + token.expiresAt.toString(Qt::ISODate));
        co_return token;
    } catch (const BackendError &error) {
        if (error.kind() == BackendError::Kind::InvalidURL)
            throw TranscriptionError(TranscriptionError::Kind::failedToCreateURL);
        // A decoding failure names the member; a date that does not parse is
        // the invalid expiry.
        const bool badDate = error.kind() == BackendError::Kind::DecodingFailed
            && error.description().contains("expires_at"_L1);
        // Only an invalid URL keeps its own kind; every other backend error, the bad date
        // included, ends as tokenRequestFailed, and invalidTokenExpiry shows only in this log
        // line.
        KLOG_ERROR(Audio, u"❌ Token request failed: "_s
                              + (badDate ? kindName(TranscriptionError::Kind::invalidTokenExpiry) : error.description()));
    } catch (const KestrinError &error) {
        KLOG_ERROR(Audio, u"❌ Token request failed: "_s + error.description());
    }
    // Reached only after a handler has logged; a success leaves at co_return, and errors of other
    // types pass through unchanged.
    throw TranscriptionError(TranscriptionError::Kind::tokenRequestFailed);
}
