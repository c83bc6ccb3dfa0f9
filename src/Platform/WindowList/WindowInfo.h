#pragma once

#include <QMetaType>
#include <QRect>
#include <QString>

// One top-level window as the window manager lists it.
struct WindowInfo
{
    quint32 windowId = 0;
    // _NET_WM_NAME, else WM_NAME; empty when the window has neither.
    QString title;
    // _NET_WM_PID; 0 when the window does not say.
    qint64 pid = 0;
    // /proc/<pid>/comm; empty when unknown.
    QString processName;
    // The two halves of WM_CLASS.
    QString wmInstance;
    QString wmClass;
    // The desktop-entry id of the window's app (without ".desktop"), else
    // the WM_CLASS class.
    QString bundleId;
    // The entry's localized Name, else the WM_CLASS class.
    QString appName;
    // The window's frame (decorations included) in root-window coordinates.
    QRect frame;
    // Mapped and not minimised.
    bool isVisible = false;
};

Q_DECLARE_METATYPE(WindowInfo)
