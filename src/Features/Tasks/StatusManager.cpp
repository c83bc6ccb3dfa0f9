/*
 * Keeps a fixed table of four statuses and looks names up by id and ids up by id or name, both
 * sides compared after normalizeStatusId.
 */
#include "Features/Tasks/StatusManager.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

StatusManager::StatusManager()
    : m_statusConfigs{
          StatusConfig(u"not_started"_s, u"Not Started"_s),
          StatusConfig(u"in_progress"_s, u"In Progress"_s),
          StatusConfig(u"completed"_s, u"Completed"_s),
          StatusConfig(u"cancelled"_s, u"Cancelled"_s),
      }
{
}

QString StatusManager::normalizeStatusId(const QString &statusId)
{
    // Each whitespace or hyphen character becomes its own underscore, so "in  progress" with two
    // spaces becomes "in__progress".
    static const QRegularExpression separators(u"[\\s-]"_s);
    QString normalized = statusId.toLower();
    normalized.replace(separators, u"_"_s);
    return normalized;
}

QString StatusManager::displayName(const QString &statusId) const
{
    const QString normalized = normalizeStatusId(statusId);
    for (const StatusConfig &config : m_statusConfigs) {
        if (config.id() == normalized)
            return config.displayName();
    }
    // An id missing from the table is returned as given, not normalised.
    return statusId;
}

std::optional<QString> StatusManager::statusId(const QString &text) const
{
    const QString wanted = normalizeStatusId(text.trimmed());
    for (const StatusConfig &config : m_statusConfigs) {
        // The first match in table order wins: " In Progress " is trimmed and normalised to
        // "in_progress", which matches an id.
        if (config.id() == wanted || normalizeStatusId(config.displayName()) == wanted)
            return config.id();
    }
    return std::nullopt;
}
