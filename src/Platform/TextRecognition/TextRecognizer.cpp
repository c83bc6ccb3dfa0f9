/*
 * Only ties the recognizer into Qt's object tree through its parent.
 */
#include "Platform/TextRecognition/TextRecognizer.h"

TextRecognizer::TextRecognizer(QObject *parent)
    : QObject(parent)
{
}

TextRecognizer::~TextRecognizer() = default;
