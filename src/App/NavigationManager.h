#pragma once

#include <QObject>

// Which root screen the main window shows, and the short pulse that asks the
// main interface to open its apps tab after an app callback.
class NavigationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Screen currentScreen READ currentScreen WRITE setCurrentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(bool shouldShowManageApps READ shouldShowManageApps NOTIFY shouldShowManageAppsChanged)

public:
    enum class Screen { welcome, main };
    Q_ENUM(Screen)

    // How long the apps-tab flag stays raised after a callback.
    static constexpr int manageAppsPulseMs = 1000;

    explicit NavigationManager(QObject *parent = nullptr);

    Screen currentScreen() const { return m_currentScreen; }
    void setCurrentScreen(Screen screen);

    bool shouldShowManageApps() const { return m_shouldShowManageApps; }

    // Shows the main interface and raises the apps-tab flag for a second.
    // Every call schedules its own reset; none is cancelled.
    void handleAppCallback();

Q_SIGNALS:
    void currentScreenChanged();
    void shouldShowManageAppsChanged();

private:
    void setShouldShowManageApps(bool value);

    Screen m_currentScreen = Screen::welcome;
    bool m_shouldShowManageApps = false;
};
