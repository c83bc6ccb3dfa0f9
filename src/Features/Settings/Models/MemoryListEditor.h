#pragma once

#include "API/Database/MemoryItem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class SupabaseService;

// The user's memories as a settings screen lists and edits them. Edits and
// deletions show at once and go to the backend at once; a refused edit puts
// the old text back, a refused deletion fetches the list again. A failed
// fetch keeps the list shown and says so (lastLoadFailed), so it never reads
// as "no memories".
//
// Replies that arrive later find their entry again by id and leave the list
// alone when it is gone, or when this editor is. Used on the main thread.
class MemoryListEditor : public QObject
{
    Q_OBJECT

public:
    // Where the list is shown; the two places log their failures apart.
    enum class Place { settingsPanel, popupTab };

    MemoryListEditor(SupabaseService &service, Place place, QObject *parent = nullptr);

    const QList<MemoryItem> &memories() const noexcept { return m_memories; }
    // A fetch is under way.
    bool isLoading() const noexcept { return m_pendingLoads > 0; }
    // A fetch has succeeded since this editor was made.
    bool hasLoaded() const noexcept { return m_hasLoaded; }
    // The last fetch failed; the list is the one from before it.
    bool lastLoadFailed() const noexcept { return m_lastLoadFailed; }

    // The memory being edited; a row is in edit mode exactly when its id is this.
    const std::optional<QString> &editingMemoryId() const noexcept { return m_editingMemoryId; }
    const QString &editingText() const noexcept { return m_editingText; }
    void setEditingText(const QString &text) { m_editingText = text; }

    // Fetches the list and replaces the one shown (only the newest fetch counts).
    void loadMemories();
    // A row's edit button: saves the row in edit mode, else opens this one for
    // editing (another open row closes without saving).
    void editButtonPressed(const MemoryItem &memory);
    // Stores the trimmed edit text as the memory's content; blank text only ends editing.
    void saveEditedMemory(const MemoryItem &memory);
    // Removes every entry with the memory's id and asks the backend to delete it.
    void deleteMemory(const MemoryItem &memory);

Q_SIGNALS:
    // The whole list was replaced.
    void memoriesReset();
    // The entry at `index` has a new content.
    void memoryChanged(int index);
    // The entry at `index` was taken out.
    void memoryRemoved(int index);
    // Another row (or none) is in edit mode; the view focuses the new one's field.
    void editingChanged(const std::optional<QString> &previousId, const std::optional<QString> &currentId);
    void loadStateChanged();

private:
    void endEditing();
    void setEditing(const std::optional<QString> &id, const QString &text);
    int indexOf(const QString &id) const;
    void replaceContent(const QString &id, const QString &content);
    void applyLoaded(const std::optional<QList<MemoryItem>> &memories);

    SupabaseService &m_service;
    const Place m_place;
    QList<MemoryItem> m_memories;
    std::optional<QString> m_editingMemoryId;
    QString m_editingText;
    int m_pendingLoads = 0;
    quint64 m_loadGeneration = 0;
    bool m_hasLoaded = false;
    bool m_lastLoadFailed = false;
};
