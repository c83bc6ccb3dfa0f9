/*
 * Builds a transcript's tool result by moving each given value into its field; the header offers
 * no setters, so it never changes afterwards.
 */
#include "AppState/ToolResultDisplay.h"

#include <utility>

ToolResultDisplay::ToolResultDisplay(QString id, QString toolUseId, QString content, bool isSuccess,
                                     QDateTime timestamp)
    : m_id(std::move(id))
    , m_toolUseId(std::move(toolUseId))
    , m_content(std::move(content))
    , m_isSuccess(isSuccess)
    , m_timestamp(std::move(timestamp))
{
}
