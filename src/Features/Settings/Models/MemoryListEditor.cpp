/*
 * Keeps the memory list in step with the backend optimistically. Each edit or deletion first
 * changes m_memories and emits a per-row signal, then sends its request, and a refusal undoes the
 * change by id. Fetches are numbered so that only the newest answer replaces the list, while a
 * count of pending fetches drives isLoading. Edit mode is one optional id plus its text, changed
 * only through setEditing, so editingChanged always carries the old and the new id. Completions
 * touch the editor only while it lives.
 */
#include "Features/Settings/Models/MemoryListEditor.h"

#include "API/Database/SupabaseService.h"
#include "Foundation/Logging/Logger.h"

#include <QPointer>

using namespace Qt::StringLiterals;

MemoryListEditor::MemoryListEditor(SupabaseService &service, Place place, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_place(place)
{
}

void MemoryListEditor::loadMemories()
{
    // Example: fetches 1 and 2 are in flight. Fetch 2 answers first and is applied; fetch 1
    // answers later and only lowers the pending count from 1 to 0.
    const quint64 generation = ++m_loadGeneration;
    ++m_pendingLoads;
    Q_EMIT loadStateChanged();
    const QPointer<MemoryListEditor> self(this);
    m_service.fetchMemories([self, generation](const std::optional<QList<MemoryItem>> &memories) {
        if (!self)
            return;
        // Every answer, stale or not, ends its own pending count, so isLoading clears once all of
        // them have answered.
        --self->m_pendingLoads;
        // An older fetch that answers late must not replace a newer list.
        if (generation == self->m_loadGeneration)
            self->applyLoaded(memories);
        Q_EMIT self->loadStateChanged();
    });
}

void MemoryListEditor::applyLoaded(const std::optional<QList<MemoryItem>> &memories)
{
    // A failed fetch leaves the list and hasLoaded as they were; only the failure flag changes.
    if (!memories) {
        KLOG_WARNING(UI, u"Failed to load memories; keeping the list shown"_s);
        m_lastLoadFailed = true;
        return;
    }
    m_lastLoadFailed = false;
    m_hasLoaded = true;
    m_memories = *memories;
    Q_EMIT memoriesReset();
}

void MemoryListEditor::editButtonPressed(const MemoryItem &memory)
{
    // The button of the row already in edit mode saves. Any other row's button takes edit mode
    // over, and the open row's text is dropped unsaved.
    if (m_editingMemoryId == memory.id()) {
        saveEditedMemory(memory);
        return;
    }
    setEditing(memory.id(), memory.content());
}

void MemoryListEditor::saveEditedMemory(const MemoryItem &memory)
{
    const QString content = m_editingText.trimmed();
    // Example: text of "  " trims to empty, so editing ends and nothing is sent.
    if (content.isEmpty()) {
        endEditing();
        return;
    }
    // The old content comes from the row passed in, so a refusal restores what that row showed.
    const QString id = memory.id();
    const QString before = memory.content();
    // Shown before the request is sent. The id lookup skips a row that a delete or reload removed
    // meanwhile.
    replaceContent(id, content);
    endEditing();

    const QPointer<MemoryListEditor> self(this);
    const Place place = m_place;
    m_service.updateMemory(id, content, [self, place, id, before](bool success) {
        if (success)
            return;
        if (place == Place::settingsPanel)
            KLOG_ERROR(API, u"Failed to update memory"_s);
        else
            KLOG_ERROR(UI, u"Failed to update memory"_s);
        if (self)
            self->replaceContent(id, before);
    });
}

void MemoryListEditor::deleteMemory(const MemoryItem &memory)
{
    const QString id = memory.id();
    if (m_place == Place::settingsPanel)
        KLOG_DEBUG(UI, u"Deleting memory with ID: "_s + id + u", content: '"_s + memory.content().left(50) + u"...'"_s);
    // Walks backwards so removeAt does not shift the indexes still to visit. Each removal is
    // reported with its index at that moment, and any duplicates of the id go too.
    for (int index = int(m_memories.size()) - 1; index >= 0; --index) {
        if (m_memories.at(index).id() == id) {
            m_memories.removeAt(index);
            Q_EMIT memoryRemoved(index);
        }
    }

    const QPointer<MemoryListEditor> self(this);
    const Place place = m_place;
    m_service.deleteMemory(id, [self, place, id](bool success) {
        if (place == Place::settingsPanel) {
            KLOG_INFO(API, u"Memory deletion result for ID "_s + id + u": "_s + (success ? u"true"_s : u"false"_s));
            if (!success)
                KLOG_WARNING(UI, u"Memory deletion failed, reloading memories to restore UI"_s);
        } else if (!success) {
            KLOG_ERROR(UI, u"Failed to delete memory"_s);
        }
        // The fetch brings the memory back when the backend still has it.
        if (!success && self)
            self->loadMemories();
    });
}

void MemoryListEditor::endEditing()
{
    setEditing(std::nullopt, QString());
}

// The previous id travels in the signal so the view can take that row out of edit mode. The signal
// is sent even when the id stays the same.
void MemoryListEditor::setEditing(const std::optional<QString> &id, const QString &text)
{
    const std::optional<QString> previous = m_editingMemoryId;
    m_editingMemoryId = id;
    m_editingText = text;
    Q_EMIT editingChanged(previous, id);
}

int MemoryListEditor::indexOf(const QString &id) const
{
    for (int index = 0; index < m_memories.size(); ++index) {
        if (m_memories.at(index).id() == id)
            return index;
    }
    return -1;
}

// Does nothing when the id is gone, which covers late replies after a delete or a reload.
void MemoryListEditor::replaceContent(const QString &id, const QString &content)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    m_memories[index] = MemoryItem(id, content);
    Q_EMIT memoryChanged(index);
}
