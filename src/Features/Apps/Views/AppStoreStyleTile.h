#pragma once

#include "Features/Apps/Models/AppModel.h"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QPointer>
#include <QWidget>

class AppIcon;
class AppState;
class AppsGridModel;
class ExtensionManager;
class QPainter;
class QSpacerItem;
class TileActionButton;

// One app of the agent store: icon, name, one-line description and a
// Get/Remove button. A click elsewhere on the tile opens the app's detail
// page, as Return or Space does while the tile has the keyboard focus. The tile connects and removes apps itself and only logs failures.
// The browser app follows the extension's connection instead: Get opens its
// page, where the extension is set up; Remove is shown, disabled, while the
// extension is connected.
class AppStoreStyleTile : public QWidget
{
    Q_OBJECT

public:
    AppStoreStyleTile(AppsGridModel &grid, AppState *appState, ExtensionManager &extensions,
                      QWidget *parent = nullptr);

    const AppModel &app() const { return m_app; }
    // Shows `app`; labels and icon change only when they differ.
    void setApp(const AppModel &app);

    TileActionButton *actionButton() const { return m_button; }
    bool isConnecting() const { return m_isConnecting; }
    bool isDisconnecting() const { return m_isDisconnecting; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static void drawLine(QPainter &painter, const QRect &line, const QFont &font, const QColor &color,
                         const QString &text);
    void refreshButton();
    void setButtonEnabled(bool enabled);
    void onButtonClicked();
    void connectApp();
    void disconnectApp();
    static QCoro::Task<> runConnect(QPointer<AppStoreStyleTile> self, QString appId, QString appName);
    static QCoro::Task<> runDisconnect(QPointer<AppStoreStyleTile> self, QString appId);

    AppsGridModel &m_grid;
    AppState *m_appState;
    ExtensionManager &m_extensions;
    AppModel m_app;
    AppIcon *m_icon;
    TileActionButton *m_button;
    const QFont m_nameFont;
    const QFont m_descriptionFont;
    // Owned by the layout.
    QSpacerItem *m_iconRoom = nullptr;
    QSpacerItem *m_textRoom = nullptr;
    QString m_name;
    QString m_description;
    bool m_isConnecting = false;
    bool m_isDisconnecting = false;
    // The button gave the tile its focus when it waited for the backend.
    bool m_buttonHandedFocus = false;
};
