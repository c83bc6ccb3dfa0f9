#include "Platform/SpeechRecognition/SpeechRecognizer.h"
