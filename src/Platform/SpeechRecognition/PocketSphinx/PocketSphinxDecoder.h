#pragma once

#include "Platform/SpeechRecognition/SpeechDecoder.h"

#include <QStringList>

#include <vector>

typedef struct cmd_ln_s cmd_ln_t;
typedef struct ps_decoder_s ps_decoder_t;

// The speech decoder over PocketSphinx: the model is loaded when it is made
// and freed when it is deleted. PocketSphinx's own utterance ends where its
// voice detection hears speech stop, since only then is its text final
// (partial texts of a grammar search wander); the texts of those segments add
// up to the caller's utterance until the caller restarts it.
class PocketSphinxDecoder final : public SpeechDecoder
{
public:
    // Null with `error` set when the model does not load.
    static PocketSphinxDecoder *create(const SpeechDecoderSettings &settings, QString &error);
    ~PocketSphinxDecoder() override;

    bool process(const float *samples, std::size_t count, QString &hypothesis, QString &error) override;
    bool restartUtterance(QString &error) override;

private:
    PocketSphinxDecoder(cmd_ln_t *config, ps_decoder_t *decoder);

    cmd_ln_t *m_config;
    ps_decoder_t *m_decoder;
    bool m_inUtterance = false;
    bool m_wasInSpeech = false;
    // The final texts of the segments of the caller's utterance.
    QStringList m_heard;
    std::vector<short> m_samples;
};
