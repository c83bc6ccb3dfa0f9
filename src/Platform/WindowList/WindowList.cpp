/*
 * The base window list: by default, screenWindows keeps each visible managed window with a
 * non-empty frame, as its own only owner.
 */
#include "Platform/WindowList/WindowList.h"

WindowList::WindowList(QObject *parent)
    : QObject(parent)
{
}

WindowList::~WindowList() = default;

QList<ScreenWindow> WindowList::screenWindows() const
{
    QList<ScreenWindow> shown;
    for (const WindowInfo &window : windows()) {
        if (window.isVisible && !window.frame.isEmpty())
            shown.append(ScreenWindow{window.frame, {window}});
    }
    return shown;
}
