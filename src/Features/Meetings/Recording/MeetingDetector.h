#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// Watches for meeting windows and announces each once. This build cannot see
// other programs' windows yet: a detection pass finds no meeting, and the
// detector polls nothing on its own.
class MeetingDetector : public QObject
{
    Q_OBJECT

public:
    static MeetingDetector &shared();

    explicit MeetingDetector(QObject *parent = nullptr);

    // The meeting windows already announced; emptying it lets them be
    // announced again.
    QSet<QString> &hasShownNotificationForMeeting() { return m_hasShownNotificationForMeeting; }

    // One detection pass.
    void checkForMeetings();

    const std::optional<QString> &currentUserId() const { return m_currentUserId; }
    void setCurrentUserId(const std::optional<QString> &userId) { m_currentUserId = userId; }

private:
    QSet<QString> m_hasShownNotificationForMeeting;
    std::optional<QString> m_currentUserId;
};
