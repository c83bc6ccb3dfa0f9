#pragma once

#include "Platform/TextRecognition/TextRecognizer.h"

#include <QString>

#include <memory>

// Makes the system's text recognizer. Tesseract lives in a module of its
// own, loaded once and kept from then on, so the program maps libtesseract
// only once it reads text. Where the module cannot be loaded, nothing is
// read, and that is logged once.
class TextRecognizerFactory
{
public:
    // Loads the module now: where it cannot, the recognizer is an
    // `UnavailableTextRecognizer` that says why.
    static std::unique_ptr<TextRecognizer> create();
    static std::unique_ptr<TextRecognizer> create(const QString &modulePath);
    // Loads the module only with the first picture to read, on the
    // recognizer's worker thread: what a program that may never need text
    // recognition holds. Whether the module loads is known only then, so
    // the recognizer counts as available until it reads no line.
    static std::unique_ptr<TextRecognizer> createDeferred();
    static std::unique_ptr<TextRecognizer> createDeferred(const QString &modulePath);
    // `<prefix>/<libdir>/kestrin/kestrin-ocr-tesseract.so`, beside the
    // program's own `bin` folder (in the build tree and installed alike).
    static QString modulePath();
};
