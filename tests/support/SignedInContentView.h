#pragma once

#include "ActivityTracking/ActivityTrackingCoordinator.h"
#include "App/ContentView.h"
#include "App/NavigationManager.h"
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Utilities/UpdateManager/UpdateManager.h"

// The signed-in root view as the window holds it, over a test's own store and
// account service, with the shell's other services made here and gone with
// it, the view first. Header-only, as only the shell's tests link the shell.
class SignedInContentView
{
public:
    SignedInContentView(AppState &appState, SupabaseService &account, UserSessionSetup::Timing timing = {},
                        UpdateManager::Start updates = UpdateManager::Start::now)
        : m_updates(UpdateManager::Clock{}, nullptr, updates)
        , m_view(ContentView::Services{appState, account, m_detector, m_recorder}, m_navigation, m_updates,
                 m_tracking, timing)
    {
    }

    ContentView &view() { return m_view; }
    ActivityTrackingCoordinator &tracking() { return m_tracking; }

private:
    NavigationManager m_navigation;
    UpdateManager m_updates;
    ActivityTrackingCoordinator m_tracking;
    MeetingDetector m_detector;
    MeetingRecorder m_recorder;
    ContentView m_view;
};
