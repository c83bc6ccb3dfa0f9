// The module's one entry: the program loads it only to recognise text, so
// libtesseract and the OpenMP runtime are mapped only from then on.
#include "Platform/TextRecognition/Tesseract/TesseractEngine.h"

extern "C" __attribute__((visibility("default"))) TextRecognitionEngine *kestrinMakeTextRecognitionEngine()
{
    return new TesseractEngine();
}
