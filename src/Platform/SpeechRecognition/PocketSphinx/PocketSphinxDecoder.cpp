/*
 * Wraps a PocketSphinx decoder. `create` builds the configuration and loads the model, `process`
 * converts float blocks to 16-bit samples and feeds them, and `restartUtterance` clears what was
 * heard. PocketSphinx's own utterance is begun by the first `process` call and ended each time its
 * voice detection goes from speech to silence. The final text of each such segment is kept in
 * `m_heard`, and each hypothesis is those texts joined by spaces, followed by the current partial
 * text.
 */
#include "Platform/SpeechRecognition/PocketSphinx/PocketSphinxDecoder.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>

namespace {

// File paths reach PocketSphinx as C strings in the local 8-bit encoding.
QByteArray path(const QString &text)
{
    return text.toLocal8Bit();
}

} // namespace

PocketSphinxDecoder *PocketSphinxDecoder::create(const SpeechDecoderSettings &settings, QString &error)
{
    const QByteArray acoustic = path(settings.acousticModel);
    const QByteArray dictionary = path(settings.dictionary);
    const QByteArray rate = QByteArray::number(settings.sampleRate);
    // A non-empty grammar selects a JSGF search instead of the language model, so only one of
    // `-jsgf` and `-lm` is passed.
    const bool withGrammar = !settings.grammar.isEmpty();
    const QByteArray searchKey = withGrammar ? QByteArrayLiteral("-jsgf") : QByteArrayLiteral("-lm");
    const QByteArray search = path(withGrammar ? settings.grammar : settings.languageModel);
    // PocketSphinx logs every setting at start; none of it is ours to show.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-dict",
                                   dictionary.constData(), searchKey.constData(), search.constData(), "-samprate",
                                   rate.constData(), "-logfn", "/dev/null", nullptr);
    if (!config) {
        error = QStringLiteral("the recognizer's settings were refused");
        return nullptr;
    }
    ps_decoder_t *decoder = ps_init(config);
    if (!decoder) {
        // If `ps_init` fails, the configuration is freed here; otherwise both handles go to the
        // object, whose destructor frees them.
        cmd_ln_free_r(config);
        error = QStringLiteral("the speech model did not load");
        return nullptr;
    }
    return new PocketSphinxDecoder(config, decoder);
}

PocketSphinxDecoder::PocketSphinxDecoder(cmd_ln_t *config, ps_decoder_t *decoder)
    : m_config(config)
    , m_decoder(decoder)
{
}

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    // An utterance still open is ended before the decoder is freed.
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

bool PocketSphinxDecoder::process(const float *samples, std::size_t count, QString &hypothesis, QString &error)
{
    if (!m_inUtterance) {
        if (ps_start_utt(m_decoder) < 0) {
            error = QStringLiteral("the decoder did not begin an utterance");
            return false;
        }
        m_inUtterance = true;
    }
    m_samples.resize(count);
    // Samples are clamped to [-1, 1] and scaled to 16 bits: 0.5 becomes lround(16383.5) = 16384,
    // and 1.7 clamps to 32767.
    std::transform(samples, samples + count, m_samples.begin(), [](float sample) {
        return static_cast<short>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    });
    if (ps_process_raw(m_decoder, m_samples.data(), m_samples.size(), FALSE, FALSE) < 0) {
        error = QStringLiteral("the decoder refused the audio");
        return false;
    }
    const bool inSpeech = ps_get_in_speech(m_decoder) != 0;
    int score = 0;
    QString partial;
    // A fall from speech to silence ends PocketSphinx's utterance so its text is final.
    // `m_inUtterance` is cleared first, so the next call begins a new utterance.
    if (m_wasInSpeech && !inSpeech) {
        m_inUtterance = false;
        if (ps_end_utt(m_decoder) < 0) {
            error = QStringLiteral("the decoder did not end the utterance");
            return false;
        }
        const char *text = ps_get_hyp(m_decoder, &score);
        // Only non-empty final texts are kept, so a segment that yields no words adds nothing.
        if (text && *text)
            m_heard.append(QString::fromUtf8(text));
    } else {
        const char *text = ps_get_hyp(m_decoder, &score);
        if (text)
            partial = QString::fromUtf8(text);
    }
    m_wasInSpeech = inSpeech;
    // For example, if `m_heard` holds "open" and "the door" and the partial text is "now", the
    // result is "open the door now"; with nothing heard yet, the partial text stands alone.
    hypothesis = m_heard.join(u' ');
    if (!partial.isEmpty())
        hypothesis += (hypothesis.isEmpty() ? QString() : QStringLiteral(" ")) + partial;
    return true;
}

bool PocketSphinxDecoder::restartUtterance(QString &error)
{
    // Segments heard so far are dropped even when no utterance is open, so the next hypothesis
    // starts empty.
    m_heard.clear();
    m_wasInSpeech = false;
    if (!m_inUtterance)
        return true;
    m_inUtterance = false;
    if (ps_end_utt(m_decoder) < 0) {
        error = QStringLiteral("the decoder did not end the utterance");
        return false;
    }
    return true;
}
