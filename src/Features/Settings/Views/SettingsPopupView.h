#pragma once

#include <QWidget>

#include <functional>

class ContinuousRecordingSwitch;
class AppState;
class AudioRecordingPermissionSwitch;
class MemoryListEditor;
class QVariantAnimation;
class QLabel;
class QPainter;
class QRectF;
class QPushButton;
class QScrollArea;
class SettingsPopupDraft;
class SettingsPopupGeneralTab;
class SettingsPopupPersonalizationTab;
class SupabaseService;

// The settings dialog laid over the main window: a tab column on the left,
// the selected tab on the right. The profile values and the preference text
// wait for Save (the save bar shows while any differs from what is stored);
// memory edits and the audio-recording switch take effect at once. The close
// button and Escape call `onDismiss`; closing never saves. Every opening
// makes a new popup, which loads everything afresh.
class SettingsPopupView : public QWidget
{
    Q_OBJECT

public:
    enum class SettingsTab { general, personalization };

    SettingsPopupView(SupabaseService &service, AppState &appState, ContinuousRecordingSwitch &coordinator,
                      std::function<void()> onDismiss, QWidget *parent = nullptr);
    ~SettingsPopupView() override;

    static QString title(SettingsTab tab);
    // The panel's soft shadow, painted by the layer under it around `panel`.
    static void paintShadow(QPainter &painter, const QRectF &panel);

    SettingsTab selectedTab() const { return m_selectedTab; }
    void selectTab(SettingsTab tab);
    // Whether the save bar is (or is coming) on screen.
    bool isSaveBarShown() const { return m_saveBarShown; }
    const SettingsPopupDraft &draft() const { return *m_draft; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Clicks on the panel stay here, so they never reach the dimmed layer below.
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeTabColumn();
    QWidget *makeContentColumn();
    QWidget *makeSaveBar(QWidget *column);
    void dismiss();
    void showSelectedTab();
    // The tab shown until now fades out over the one coming in.
    void crossFadeTabs();
    void showSaveState();
    void slideSaveBar(bool shown);
    void placeSaveBar();
    void keepAboveSaveBar(QWidget *focused);
    void revealRows();

    std::function<void()> m_onDismiss;
    SettingsPopupDraft *m_draft;
    MemoryListEditor *m_memories;
    AudioRecordingPermissionSwitch *m_audioSwitch;
    SettingsTab m_selectedTab = SettingsTab::general;
    QList<QPushButton *> m_tabButtons;
    QLabel *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_scrollContent = nullptr;
    SettingsPopupGeneralTab *m_generalTab = nullptr;
    SettingsPopupPersonalizationTab *m_personalizationTab = nullptr;
    QWidget *m_contentColumn = nullptr;
    QWidget *m_saveBar = nullptr;
    QLabel *m_saveFailed = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QVariantAnimation *m_saveBarAnimation = nullptr;
    bool m_saveBarShown = false;
};
