#include "Features/Settings/Views/MemoryListView.h"

#include "Features/Settings/Models/MemoryListEditor.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MemoryListView::MemoryListView(MemoryListEditor &editor, const MemoryRowView::Style &style, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_style(style)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"memoryList"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // Keeps the rows at the top when the list is shorter than its room.
    m_layout->addStretch(1);

    connect(&m_editor, &MemoryListEditor::memoriesReset, this, &MemoryListView::resetRows);
    connect(&m_editor, &MemoryListEditor::memoryChanged, this, &MemoryListView::onMemoryChanged);
    connect(&m_editor, &MemoryListEditor::memoryRemoved, this, &MemoryListView::onMemoryRemoved);
    connect(&m_editor, &MemoryListEditor::editingChanged, this, &MemoryListView::onEditingChanged);
}

bool MemoryListView::isFullyBuilt() const
{
    return m_rows.size() >= m_editor.memories().size();
}

MemoryRowView *MemoryListView::rowAt(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

void MemoryListView::buildMore(int count)
{
    const QList<MemoryItem> &memories = m_editor.memories();
    const int target = int(std::min(m_rows.size() + std::max(count, 0), memories.size()));
    while (m_rows.size() < target) {
        const MemoryItem &memory = memories.at(m_rows.size());
        auto *row = new MemoryRowView(memory, m_style, this);
        if (m_editor.editingMemoryId() == memory.id())
            row->setEditing(true, m_editor.editingText());
        connect(row, &MemoryRowView::editPressed, &m_editor, &MemoryListEditor::editButtonPressed);
        connect(row, &MemoryRowView::submitted, &m_editor, &MemoryListEditor::saveEditedMemory);
        connect(row, &MemoryRowView::deletePressed, &m_editor, &MemoryListEditor::deleteMemory);
        connect(row, &MemoryRowView::editingTextChanged, &m_editor, &MemoryListEditor::setEditingText);
        // Before the closing stretch.
        m_layout->insertWidget(int(m_rows.size()), row);
        // At once, not when the layout gets round to it: the row takes clicks from now on.
        row->show();
        m_rows.append(row);
    }
}

void MemoryListView::resetRows()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    Q_EMIT rowsReset();
}

void MemoryListView::onMemoryChanged(int index)
{
    if (MemoryRowView *row = rowAt(index))
        row->setMemory(m_editor.memories().at(index));
}

void MemoryListView::onMemoryRemoved(int index)
{
    MemoryRowView *row = rowAt(index);
    if (!row)
        return;
    m_rows.removeAt(index);
    // The row's own delete button may still be on the stack.
    row->hide();
    row->deleteLater();
    // Keeps as many rows built as before, still a prefix of the list.
    buildMore(1);
}

void MemoryListView::onEditingChanged(const std::optional<QString> &previousId,
                                      const std::optional<QString> &currentId)
{
    // Only the rows concerned: the one leaving edit mode and the one entering it.
    for (MemoryRowView *row : std::as_const(m_rows)) {
        const QString &id = row->memory().id();
        if (currentId && id == *currentId)
            row->setEditing(true, m_editor.editingText());
        else if (previousId && id == *previousId && row->isEditing())
            row->setEditing(false);
    }
}
