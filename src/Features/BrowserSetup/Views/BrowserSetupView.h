#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

class AppState;
class ExtensionManager;
class QLabel;
class QPushButton;

// The sheet that walks the user through loading the companion extension in
// Chrome: copy it to Downloads, open the extensions page, load the folder.
// While it is open it checks every second whether the extension has
// connected to the local bridge; once it has, it shows "Connected!" and
// closes itself 1.5 s later. "Skip for now" closes it at once. Closing
// means clearing AppState's showBrowserSetup; the shell removes the sheet.
//
// Every delayed step belongs to this sheet: when the sheet goes, they go.
// A failed copy is told under its button, and nothing is revealed then.
class BrowserSetupView : public QWidget
{
    Q_OBJECT

public:
    struct Timing
    {
        std::chrono::milliseconds checkInterval{1000};
        std::chrono::milliseconds revealDelay{500};
        std::chrono::milliseconds confirmationDuration{3000};
        std::chrono::milliseconds closeDelay{1500};
    };

    BrowserSetupView(AppState &appState, ExtensionManager &extensionManager, QWidget *parent = nullptr);
    BrowserSetupView(AppState &appState, ExtensionManager &extensionManager, Timing timing, QWidget *parent = nullptr);
    ~BrowserSetupView() override;

    bool extensionDownloaded() const { return m_extensionDownloaded; }
    bool isShowingDownloadSuccess() const { return m_showingDownloadSuccess; }
    bool isCheckingConnection() const { return m_isCheckingConnection; }
    bool isConnectionTimerActive() const { return m_connectionCheckTimer.isActive(); }
    bool showsConnectedMessage() const { return m_showConnectedMessage; }

    QPushButton *downloadButton() const { return m_downloadButton; }
    QPushButton *openExtensionsButton() const { return m_openExtensionsButton; }
    QPushButton *showDownloadsButton() const { return m_showDownloadsButton; }
    QPushButton *skipButton() const { return m_skipButton; }
    QPushButton *checkConnectionButton() const { return m_checkButton; }
    // The texts on screen now, for the status area.
    QString statusText() const;
    QLabel *downloadStepNumber() const { return m_downloadNumber; }
    // Tells why the last copy failed; hidden while there is nothing to tell.
    QLabel *downloadFailureLabel() const { return m_downloadFailure; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildColumn();
    QWidget *stepView(const QString &number, const QString &title, QLabel **numberLabel, QWidget *content);
    void downloadExtension();
    void startCheckingConnection();
    void stopCheckingConnection();
    void handleConnectionDetected();
    void skip();
    void refresh();

    AppState &m_appState;
    ExtensionManager &m_extensionManager;
    const Timing m_timing;

    bool m_extensionDownloaded = false;
    bool m_showingDownloadSuccess = false;
    bool m_isCheckingConnection = false;
    bool m_showConnectedMessage = false;

    QTimer m_connectionCheckTimer;
    // The sheet's own delayed steps; stopped with it.
    QTimer m_revealTimer;
    QTimer m_confirmationTimer;
    QTimer m_closeTimer;

    QLabel *m_downloadNumber = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QLabel *m_downloadFailure = nullptr;
    QPushButton *m_openExtensionsButton = nullptr;
    QPushButton *m_showDownloadsButton = nullptr;
    QWidget *m_waitingRow = nullptr;
    QPushButton *m_skipButton = nullptr;
    QPushButton *m_checkButton = nullptr;
    QWidget *m_connectedRow = nullptr;
    QWidget *m_confirmation = nullptr;
};
