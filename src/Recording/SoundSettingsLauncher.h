#pragma once

// Opens the desktop's sound settings, where a user may let the program
// record what the speakers play: the first of pavucontrol and GNOME's
// sound panel found on PATH, started on its own without a shell.
class SoundSettingsLauncher
{
public:
    // False (logged) when neither is installed.
    static bool launch();
};
