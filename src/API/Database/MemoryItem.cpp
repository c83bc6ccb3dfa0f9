/*
 * Moves the id and the text into a MemoryItem; neither is checked.
 */
#include "API/Database/MemoryItem.h"

MemoryItem::MemoryItem(QString id, QString content)
    : m_id(std::move(id))
    , m_content(std::move(content))
{
}
