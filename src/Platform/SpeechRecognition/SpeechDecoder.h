#pragma once

#include <QString>

#include <cstddef>

// Where the decoder finds its model; a grammar, when given, takes the place
// of the general language model.
struct SpeechDecoderSettings
{
    // The acoustic model folder.
    QString acousticModel;
    QString dictionary;
    QString languageModel;
    // A JSGF grammar file; empty for the general language model.
    QString grammar;
    int sampleRate = 16000;
};

// A speech decoder the module makes: it holds its model from creation to
// deletion and hears one utterance at a time. Used from one thread. Nothing
// is thrown across the module's edge.
class SpeechDecoder
{
public:
    SpeechDecoder() = default;
    virtual ~SpeechDecoder() = default;
    SpeechDecoder(const SpeechDecoder &) = delete;
    SpeechDecoder &operator=(const SpeechDecoder &) = delete;

    // Feeds mono float samples in [-1, 1] at the settings' rate; false with
    // `error` set when the decoder refused them. `hypothesis` is the text of
    // the utterance so far.
    virtual bool process(const float *samples, std::size_t count, QString &hypothesis, QString &error) = 0;
    // Ends the current utterance and begins an empty one.
    virtual bool restartUtterance(QString &error) = 0;
};

// What the module exports: one function that loads the model into a new
// decoder, owned by the caller, or gives null and the reason.
using MakeSpeechDecoder = SpeechDecoder *(*)(const SpeechDecoderSettings &settings, QString &error);
inline constexpr char kMakeSpeechDecoderSymbol[] = "kestrinMakeSpeechDecoder";
