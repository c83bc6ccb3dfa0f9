#pragma once

#include "Platform/TextRecognition/TextRecognizer.h"

#include <QString>

#include <memory>

// Makes the system's text recognizer. Tesseract lives in a module of its
// own, loaded with the first recognizer and kept from then on, so the program
// maps libtesseract only once it reads text. Where the module cannot be
// loaded, the recognizer is an `UnavailableTextRecognizer`, and that is
// logged once.
class TextRecognizerFactory
{
public:
    static std::unique_ptr<TextRecognizer> create();
    static std::unique_ptr<TextRecognizer> create(const QString &modulePath);
    // `<prefix>/<libdir>/kestrin/kestrin-ocr-tesseract.so`, beside the
    // program's own `bin` folder (in the build tree and installed alike).
    static QString modulePath();
};
