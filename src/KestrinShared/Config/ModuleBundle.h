#pragma once

#include "Foundation/System/Bundle.h"

#include <QStringList>

// The shared module's own resource bundle, "KestrinShared_KestrinShared.bundle".
class ModuleBundle
{
public:
    ModuleBundle() = delete;

    // Resolved on first use and kept; a program without it is broken, so
    // a missing bundle ends the program with a message on standard error.
    static const Bundle &module();

    // The first candidate folder that holds the module bundle, if any.
    static std::optional<Bundle> find(const QStringList &candidateFolders);
};
