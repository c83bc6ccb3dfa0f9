#pragma once

#include "MachineCommands/BridgePairing.h"

#include <QString>

#include <optional>

// This user's copy of the browser extension, kept in the program's data
// folder: the shipped files with config.js carrying the pairing secret, so
// the copy the user loads in the browser pairs with the program by itself.
class PairedExtensionFolder
{
public:
    // "<data folder>/chrome-extension".
    static QString defaultFolder();
    // The extension as shipped in the bundle's resources.
    static QString shippedFolder();

    // Brings `target` up to date with `shipped`, writing `pairing`'s secret
    // into its config.js. Only changed files are written, so a browser that
    // has the copy loaded sees no change when there is none. Anything at
    // `target` that is not such a copy of ours (another user's folder, a
    // link, files the extension does not ship) is removed first and the
    // copy made afresh. The reason when that fails.
    static std::optional<QString> refresh(const QString &shipped, const QString &target, const BridgePairing &pairing);
    // refresh() of the default folder from the shipped one on a worker
    // thread; failures are logged.
    static void refreshInBackground(const BridgePairing &pairing);
};
