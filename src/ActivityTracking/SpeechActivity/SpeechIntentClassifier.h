#pragma once

#include "ActivityTracking/Records/IntentType.h"

#include <QString>

// Classes an utterance by its words: a question when it holds "?" or begins
// with a question word, a command when it holds a command phrase anywhere,
// else a statement. Prefixes and phrases take no word boundaries, so
// "however" begins a question and "reopened" holds "open".
class SpeechIntentClassifier
{
public:
    static IntentType classify(const QString &transcript);
};
