#pragma once

#include "Features/Settings/Views/MemoryRowView.h"

#include <QList>
#include <QWidget>

#include <optional>

class MemoryListEditor;
class QVBoxLayout;

// The rows of a MemoryListEditor's memories, built lazily: the host says when
// more are needed (as its view scrolls towards the end). The built rows are
// always the first ones of the list, and a change touches only its own row.
class MemoryListView : public QWidget
{
    Q_OBJECT

public:
    MemoryListView(MemoryListEditor &editor, const MemoryRowView::Style &style, QWidget *parent = nullptr);

    // Builds up to `count` more rows (fewer when the list ends).
    void buildMore(int count);
    int builtRowCount() const { return int(m_rows.size()); }
    bool isFullyBuilt() const;
    MemoryRowView *rowAt(int index) const;

Q_SIGNALS:
    // The list was replaced and no row is built: the host builds the first ones.
    void rowsReset();

private:
    void resetRows();
    void onMemoryChanged(int index);
    void onMemoryRemoved(int index);
    void onEditingChanged(const std::optional<QString> &previousId, const std::optional<QString> &currentId);

    MemoryListEditor &m_editor;
    const MemoryRowView::Style m_style;
    QVBoxLayout *m_layout;
    QList<MemoryRowView *> m_rows;
};
