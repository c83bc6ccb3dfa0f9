#pragma once

#include <QString>

// A process that owns at least one managed window.
struct RunningApplication
{
    qint64 pid = 0;
    // The WM_CLASS class of its windows; "us.zoom.xos" for the Linux Zoom
    // client, so that it reads as the same app everywhere.
    QString bundleIdentifier;
    // The WM_CLASS class.
    QString localizedName;
    // /proc/<pid>/comm; empty when unknown.
    QString executableName;
};
