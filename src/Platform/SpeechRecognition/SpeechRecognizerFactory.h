#pragma once

#include "Platform/SpeechRecognition/SpeechRecognizerSettings.h"

#include <QString>

class QObject;
class SpeechRecognizer;

// Makes the microphone recognizer. PocketSphinx lives in a module of its
// own, loaded with the first start and kept from then on; the model is
// loaded only while a recognizer runs. Where the model or the module is
// missing, the recognizer is an `UnavailableSpeechRecognizer`, and that is
// logged once.
class SpeechRecognizerFactory
{
public:
    // The default microphone and the general English model; a JSGF grammar
    // file, when given, limits what is heard to its phrases.
    static SpeechRecognizerSettings defaultSettings(const QString &grammar = {});
    static SpeechRecognizer *create(QObject *parent = nullptr);
    static SpeechRecognizer *create(const SpeechRecognizerSettings &settings, QObject *parent = nullptr);
    // `<prefix>/<libdir>/kestrin/kestrin-speech-pocketsphinx.so`, beside the
    // program's own `bin` folder (in the build tree and installed alike).
    static QString modulePath();
};
