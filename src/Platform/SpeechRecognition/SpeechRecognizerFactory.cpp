/*
 * Builds recognizer settings from the installed English model and the module beside the program.
 * It creates a microphone recognizer only when every file it needs exists; otherwise it returns an
 * unavailable recognizer carrying the reason.
 */
#include "Platform/SpeechRecognition/SpeechRecognizerFactory.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/Bundle.h"
#include "Platform/SpeechRecognition/MicrophoneSpeechRecognizer.h"
#include "Platform/SpeechRecognition/UnavailableSpeechRecognizer.h"

#include <QFileInfo>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

SpeechRecognizer *unavailable(const QString &reason, QObject *parent)
{
    // The static flag is shared by every call and thread, so only the first unavailable recognizer
    // logs its reason; `exchange` tests and sets the flag in one step.
    static std::atomic_bool logged = false;
    if (!logged.exchange(true))
        KLOG_WARNING(Audio, u"Speech recognition is unavailable: "_s + reason);
    return new UnavailableSpeechRecognizer(reason, parent);
}

} // namespace

SpeechRecognizerSettings SpeechRecognizerFactory::defaultSettings(const QString &grammar)
{
    const QString models = QStringLiteral(KESTRIN_SPEECH_MODEL_DIR "/en-us");
    SpeechRecognizerSettings settings;
    settings.modulePath = modulePath();
    settings.decoder.acousticModel = models + u"/en-us"_s;
    settings.decoder.dictionary = models + u"/cmudict-en-us.dict"_s;
    settings.decoder.languageModel = models + u"/en-us.lm.bin"_s;
    settings.decoder.grammar = grammar;
    settings.decoder.sampleRate = 16000;
    settings.capture.source = AudioCaptureSettings::defaultInput;
    // The capture stream is opened at the decoder's rate and in mono, matching what the decoder is
    // set up to hear.
    settings.capture.sampleRate = settings.decoder.sampleRate;
    settings.capture.channelCount = 1;
    settings.capture.streamName = u"Speech activity"_s;
    return settings;
}

SpeechRecognizer *SpeechRecognizerFactory::create(QObject *parent)
{
    return create(defaultSettings(), parent);
}

SpeechRecognizer *SpeechRecognizerFactory::create(const SpeechRecognizerSettings &settings, QObject *parent)
{
    const SpeechDecoderSettings &model = settings.decoder;
    // Only the search the decoder will use is checked: the grammar when one is given, otherwise
    // the language model.
    const QString search = model.grammar.isEmpty() ? model.languageModel : model.grammar;
    for (const QString &path : {model.acousticModel, model.dictionary, search}) {
        if (!QFileInfo::exists(path))
            return unavailable(u"no speech model at "_s + path, parent);
    }
    // The module is checked after the model, so when both are missing the reason names the model.
    if (!QFileInfo::exists(settings.modulePath))
        return unavailable(u"no speech module at "_s + settings.modulePath, parent);
    return new MicrophoneSpeechRecognizer(settings, parent);
}

QString SpeechRecognizerFactory::modulePath()
{
    return Bundle::main().bundlePath() + u"/" KESTRIN_MODULE_DIR "/kestrin-speech-pocketsphinx.so"_s;
}
