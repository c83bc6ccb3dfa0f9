#pragma once

#include "Platform/WindowList/OnScreenWindow.h"
#include "Platform/WindowList/RunningApplication.h"

#include <QList>

// The desktop's windows at one moment, read in one go.
struct WindowSnapshot
{
    // Front-most first; minimised (_NET_WM_STATE_HIDDEN) windows left out.
    QList<OnScreenWindow> onScreen;
    // The processes behind every managed window, minimised ones included,
    // each once, in the order their front-most window comes.
    QList<RunningApplication> applications;
};
