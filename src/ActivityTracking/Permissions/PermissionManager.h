#pragma once

// The user's own consent to screen and audio tracking, as their profile
// states it. The coordinator aligns the trackers with these flags.
class PermissionManager
{
public:
    bool userScreenPermission() const { return m_userScreenPermission; }
    bool userAudioPermission() const { return m_userAudioPermission; }

    void setUserScreenPermission(bool allowed) { m_userScreenPermission = allowed; }
    void setUserAudioPermission(bool allowed) { m_userAudioPermission = allowed; }

private:
    bool m_userScreenPermission = false;
    bool m_userAudioPermission = false;
};
