/*
 * Builds ImagePicker domain errors; every code except userCancelled gets the load-failure message.
 */
#include "Features/Settings/ImagePicking/ImagePickerError.h"

using namespace Qt::StringLiterals;

ImagePickerError::ImagePickerError(Code code)
    : DomainError(u"ImagePicker"_s, code,
                  code == userCancelled ? u"User cancelled"_s : u"Failed to load image"_s)
{
}
