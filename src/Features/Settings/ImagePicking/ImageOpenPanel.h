#pragma once

#include "Features/Settings/ImagePicking/ImagePickerError.h"

#include <QImage>

#include <functional>
#include <variant>

class QWidget;

// The open panel for one picture file (PNG, JPEG, GIF or HEIC). It is
// modal but never blocks: the panel opens, and the completion runs once it
// has closed and the chosen file was read, on the main thread. Never logs.
class ImageOpenPanel
{
public:
    ImageOpenPanel() = delete;

    using Result = std::variant<QImage, ImagePickerError>;
    using Completion = std::function<void(const Result &result)>;

    // The panel's window is a child of `parent`'s; the completion runs only
    // while `parent` lives.
    static void openImage(QWidget *parent, Completion completion);
};
