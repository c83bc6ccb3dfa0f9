#pragma once

#include "Foundation/Errors/KestrinError.h"

// The recognition engine failed on a picture, or could not start (its
// language data missing, say).
class TextRecognitionError : public KestrinError
{
public:
    explicit TextRecognitionError(QString description);
};
