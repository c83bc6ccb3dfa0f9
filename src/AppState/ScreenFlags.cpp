/*
 * Every setter goes through one template that compares the stored value with the new one. It emits
 * that field's change signal, reached through a member-function pointer, only when the two differ.
 */
#include "AppState/ScreenFlags.h"

ScreenFlags::ScreenFlags(QObject *parent)
    : QObject(parent)
{
}

template <typename T>
void ScreenFlags::assign(T &field, const T &value, void (ScreenFlags::*changed)())
{
    // Equality is the type's operator==. A QHash compares its contents, and for std::optional an
    // absent value differs from an empty string.
    if (field == value)
        return;
    field = value;
    // The field is written before the signal, so a slot reading the getter sees the new value.
    Q_EMIT(this->*changed)();
}

// A refresh id changes only when given a different QUuid, such as a fresh QUuid::createUuid().
// Passing the current id again emits nothing.
void ScreenFlags::setChatViewRefreshId(const QUuid &value) { assign(m_chatViewRefreshId, value, &ScreenFlags::chatViewRefreshIdChanged); }
void ScreenFlags::setShowManageApps(bool value) { assign(m_showManageApps, value, &ScreenFlags::showManageAppsChanged); }
void ScreenFlags::setManageAppsRefreshId(const QUuid &value) { assign(m_manageAppsRefreshId, value, &ScreenFlags::manageAppsRefreshIdChanged); }
void ScreenFlags::setShowFeedback(bool value) { assign(m_showFeedback, value, &ScreenFlags::showFeedbackChanged); }
void ScreenFlags::setShowCreateProjectModal(bool value) { assign(m_showCreateProjectModal, value, &ScreenFlags::showCreateProjectModalChanged); }
void ScreenFlags::setShowAddMemberModal(bool value) { assign(m_showAddMemberModal, value, &ScreenFlags::showAddMemberModalChanged); }
void ScreenFlags::setShowBrowserSetup(bool value) { assign(m_showBrowserSetup, value, &ScreenFlags::showBrowserSetupChanged); }
void ScreenFlags::setIsPlanning(bool value) { assign(m_isPlanning, value, &ScreenFlags::isPlanningChanged); }
void ScreenFlags::setPlanningText(const QString &value) { assign(m_planningText, value, &ScreenFlags::planningTextChanged); }
void ScreenFlags::setIsPlanningCollapsed(bool value) { assign(m_isPlanningCollapsed, value, &ScreenFlags::isPlanningCollapsedChanged); }
void ScreenFlags::setAutoSendMessage(const std::optional<QString> &value) { assign(m_autoSendMessage, value, &ScreenFlags::autoSendMessageChanged); }
// The whole hash is compared and replaced, so changing one entry means passing a full copy.
void ScreenFlags::setChatGroupStatus(const QHash<QString, bool> &value) { assign(m_chatGroupStatus, value, &ScreenFlags::chatGroupStatusChanged); }
void ScreenFlags::setIsMeetingMode(bool value) { assign(m_isMeetingMode, value, &ScreenFlags::isMeetingModeChanged); }
void ScreenFlags::setIsScreenRecording(bool value) { assign(m_isScreenRecording, value, &ScreenFlags::isScreenRecordingChanged); }
void ScreenFlags::setIsContinuousRecording(bool value) { assign(m_isContinuousRecording, value, &ScreenFlags::isContinuousRecordingChanged); }
void ScreenFlags::setIsAudioRecording(bool value) { assign(m_isAudioRecording, value, &ScreenFlags::isAudioRecordingChanged); }
