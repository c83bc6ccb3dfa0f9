/*
 * Holds one tool call for a transcript: its identifying data is fixed at construction, and status
 * and expansion are the only state that changes, each with its own signal.
 */
#include "AppState/ToolUseDisplay.h"

#include <utility>

ToolUseDisplay::ToolUseDisplay(QString id, QString toolName, QJsonObject arguments, QString description,
                               bool isExpanded, QDateTime timestamp)
    : m_id(std::move(id))
    , m_toolName(std::move(toolName))
    , m_arguments(std::move(arguments))
    , m_description(std::move(description))
    , m_timestamp(std::move(timestamp))
    , m_isExpanded(isExpanded)
{
}

void ToolUseDisplay::setStatus(ToolExecutionStatus status)
{
    // Returning early on an equal value keeps views from hearing of a change that did not happen.
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void ToolUseDisplay::setIsExpanded(bool isExpanded)
{
    if (m_isExpanded == isExpanded)
        return;
    m_isExpanded = isExpanded;
    Q_EMIT isExpandedChanged();
}
