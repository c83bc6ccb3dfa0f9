#pragma once

#include "Features/Tasks/StatusConfig.h"

#include <QList>
#include <QString>

#include <optional>

// The table of task statuses and the names shown for them, looked up both
// ways. Ids are the backend's raw values ("not_started", ...). Nothing in the
// program uses it yet (only its tests do); it waits for the screens that
// show or pick a status by name.
class StatusManager
{
public:
    StatusManager();

    // The name of a status id (normalised first); an id the table lacks is
    // shown as given.
    QString displayName(const QString &statusId) const;
    // The id whose id or name matches `text`, ignoring letter case, blanks
    // around it and the spelling of separators ("In Progress", "in-progress").
    std::optional<QString> statusId(const QString &text) const;
    const QList<StatusConfig> &allStatuses() const { return m_statusConfigs; }
    // Lower case, with blanks and "-" turned into "_": "In-Progress" gives "in_progress".
    static QString normalizeStatusId(const QString &statusId);

private:
    QList<StatusConfig> m_statusConfigs;
};
