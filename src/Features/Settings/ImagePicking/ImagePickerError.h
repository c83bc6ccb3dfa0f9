#pragma once

#include "KestrinShared/Errors/DomainError.h"

// Why the open panel delivered no picture (domain "ImagePicker").
class ImagePickerError : public DomainError
{
public:
    enum Code {
        failedToLoad = 1, // no file, or the chosen file is not a picture
        userCancelled = 2,
    };

    explicit ImagePickerError(Code code);
};
