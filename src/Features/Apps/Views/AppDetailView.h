#pragma once

#include "Features/Apps/Models/AppModel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppIconView;
class AppState;
class AppsGridModel;
class ExtensionManager;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The full page of one app, shown by the agent store in place of its grid:
// back button, header with icon, name, category and the Get/Remove button,
// statistic cards, preview pictures, then the browser extension's install
// steps (for the browser app) or an About section, and the app's actions and
// permissions when it lists any. Failures end in the page's "Error" alert.
class AppDetailView : public QWidget
{
    Q_OBJECT

public:
    // How long the connect button stays busy after the link was opened.
    static constexpr int connectingHoldMs = 3000;
    // How long after the copy the Downloads folder is shown.
    static constexpr int revealDelayMs = 500;
    static constexpr int scrollDurationMs = 500;

    AppDetailView(const AppModel &app, AppsGridModel &grid, AppState *appState, ExtensionManager &extensions,
                  QWidget *parent = nullptr);

    const AppModel &app() const { return m_app; }
    // The grid's fresh model of the same app; the page's own state stays.
    void setApp(const AppModel &app);

    bool isConnecting() const { return m_isConnecting; }
    bool isDisconnecting() const { return m_isDisconnecting; }
    bool isShowingError() const;
    const QString &errorMessage() const { return m_errorMessage; }
    // The header's Get/Remove button (hidden while busy or for the key entry).
    QPushButton *actionButton() const { return m_actionButton; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    // The "How to Install" title; null for apps other than the browser app.
    QLabel *installSectionTitle() const { return m_installTitle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeTopBar();
    QWidget *makeHeader();
    QWidget *makeActionArea();
    QWidget *makeStatisticCards();
    QWidget *makePreview();
    QWidget *makeInstallSection();
    QWidget *makeAboutSection();
    QWidget *makeToolsSection();
    QWidget *makePermissionsSection();

    void refreshAction();
    void onActionClicked();
    void connectApp();
    void disconnectApp();
    void downloadExtension();
    void scrollToInstallInstructions();
    void showError(const QString &message);
    void closeApiKeyInput();
    static QCoro::Task<> runConnect(QPointer<AppDetailView> self, QString appId, QString appName);
    static QCoro::Task<> runDisconnect(QPointer<AppDetailView> self, QString appId, QString appName);

    AppModel m_app;
    AppsGridModel &m_grid;
    AppState *m_appState;
    ExtensionManager &m_extensions;

    bool m_isConnecting = false;
    bool m_isDisconnecting = false;
    QString m_errorMessage;
    bool m_showingApiKeyInput = false;
    // The action area gave the page its focus while its button could not act.
    bool m_actionHandedFocus = false;

    QScrollArea *m_scrollArea = nullptr;
    QLabel *m_installTitle = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_category = nullptr;
    QPushButton *m_actionButton = nullptr;
    ProgressSpinner *m_actionSpinner = nullptr;
    QWidget *m_apiKeyEntry = nullptr;
    QLineEdit *m_apiKeyInput = nullptr;
    QPushButton *m_apiKeyCancel = nullptr;
    QPushButton *m_apiKeyGet = nullptr;
    AppIconView *m_icon = nullptr;
    QPointer<QMessageBox> m_errorBox;
    QPointer<QPropertyAnimation> m_scrollAnimation;
};
