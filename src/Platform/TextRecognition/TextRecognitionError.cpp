/*
 * Passes the description to KestrinError unchanged.
 */
#include "Platform/TextRecognition/TextRecognitionError.h"

TextRecognitionError::TextRecognitionError(QString description)
    : KestrinError(std::move(description))
{
}
