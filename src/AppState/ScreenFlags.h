#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// The plain fields the screens set and watch: modal flags, refresh ids,
// the planning line, the text the chat sends on its own and the recording
// flags written from above. Each setter announces a real change only.
// Part of the store (`AppState` forwards to it). Main thread only.
class ScreenFlags : public QObject
{
    Q_OBJECT

public:
    explicit ScreenFlags(QObject *parent = nullptr);

    // New value: the chat screen starts afresh.
    const QUuid &chatViewRefreshId() const noexcept { return m_chatViewRefreshId; }
    void setChatViewRefreshId(const QUuid &value);
    bool showManageApps() const noexcept { return m_showManageApps; }
    void setShowManageApps(bool value);
    const QUuid &manageAppsRefreshId() const noexcept { return m_manageAppsRefreshId; }
    void setManageAppsRefreshId(const QUuid &value);
    bool showFeedback() const noexcept { return m_showFeedback; }
    void setShowFeedback(bool value);
    bool showCreateProjectModal() const noexcept { return m_showCreateProjectModal; }
    void setShowCreateProjectModal(bool value);
    bool showAddMemberModal() const noexcept { return m_showAddMemberModal; }
    void setShowAddMemberModal(bool value);
    bool showBrowserSetup() const noexcept { return m_showBrowserSetup; }
    void setShowBrowserSetup(bool value);
    bool isPlanning() const noexcept { return m_isPlanning; }
    void setIsPlanning(bool value);
    const QString &planningText() const noexcept { return m_planningText; }
    void setPlanningText(const QString &value);
    bool isPlanningCollapsed() const noexcept { return m_isPlanningCollapsed; }
    void setIsPlanningCollapsed(bool value);
    const std::optional<QString> &autoSendMessage() const noexcept { return m_autoSendMessage; }
    void setAutoSendMessage(const std::optional<QString> &value);
    const QHash<QString, bool> &chatGroupStatus() const noexcept { return m_chatGroupStatus; }
    void setChatGroupStatus(const QHash<QString, bool> &value);
    // A meeting is being recorded (set by the shell from the recorder).
    bool isMeetingMode() const noexcept { return m_isMeetingMode; }
    void setIsMeetingMode(bool value);
    // Mirrors consent and the coordinator's outcome, not a recorder's state.
    bool isScreenRecording() const noexcept { return m_isScreenRecording; }
    void setIsScreenRecording(bool value);
    // Mirrors the coordinator's outcome and the settings switch.
    bool isContinuousRecording() const noexcept { return m_isContinuousRecording; }
    void setIsContinuousRecording(bool value);
    bool isAudioRecording() const noexcept { return m_isAudioRecording; }
    void setIsAudioRecording(bool value);

Q_SIGNALS:
    void chatViewRefreshIdChanged();
    void showManageAppsChanged();
    void manageAppsRefreshIdChanged();
    void showFeedbackChanged();
    void showCreateProjectModalChanged();
    void showAddMemberModalChanged();
    void showBrowserSetupChanged();
    void isPlanningChanged();
    void planningTextChanged();
    void isPlanningCollapsedChanged();
    void autoSendMessageChanged();
    void chatGroupStatusChanged();
    void isMeetingModeChanged();
    void isScreenRecordingChanged();
    void isContinuousRecordingChanged();
    void isAudioRecordingChanged();

private:
    template <typename T>
    void assign(T &field, const T &value, void (ScreenFlags::*changed)());

    QUuid m_chatViewRefreshId = QUuid::createUuid();
    bool m_showManageApps = false;
    QUuid m_manageAppsRefreshId = QUuid::createUuid();
    bool m_showFeedback = false;
    bool m_showCreateProjectModal = false;
    bool m_showAddMemberModal = false;
    bool m_showBrowserSetup = false;
    bool m_isPlanning = false;
    QString m_planningText;
    bool m_isPlanningCollapsed = false;
    std::optional<QString> m_autoSendMessage;
    QHash<QString, bool> m_chatGroupStatus;
    bool m_isMeetingMode = false;
    bool m_isScreenRecording = false;
    bool m_isContinuousRecording = false;
    bool m_isAudioRecording = false;
};
