#include "Features/Settings/Views/ManageMemoryView.h"

#include "Features/Settings/Models/MemoryListEditor.h"
#include "Features/Settings/Views/MemoryRowView.h"
#include "Features/Settings/Views/PanelPillButton.h"
#include "Features/Settings/Views/SettingsPanelHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Rows built at first and added each time the list nears its end: more than
// the panel shows at once, so scrolling finds rows ready.
constexpr int rowBatch = 24;

} // namespace

ManageMemoryView::ManageMemoryView(MemoryListEditor &editor, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_onDismiss(std::move(onDismiss))
    , m_scroll(new QScrollArea(this))
{
    setObjectName(u"ManageMemoryView"_s);
    setMinimumSize(600, 400);
    auto *panel = new QVBoxLayout(this);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);

    auto *done = new PanelPillButton(tr("Done"), this);
    done->setObjectName(u"memoryDoneButton"_s);
    connect(done, &PanelPillButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    m_header = new SettingsPanelHeader(
        tr("Memory"), tr("Kestrin will keep on generating memories as you interact with the app"), done, this);
    m_header->errorLabel()->setObjectName(u"memoryLoadFailedLabel"_s);
    panel->addWidget(m_header);

    auto *content = new QWidget(m_scroll);
    content->setObjectName(u"memoryList"_s);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(20, 16, 20, 16);
    m_list->setSpacing(8);
    m_list->addStretch(1);
    m_scroll->setWidget(content);
    // The panel's own background shows behind the rows.
    content->setAutoFillBackground(false);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_scroll->viewport()->setAutoFillBackground(false);
    panel->addWidget(m_scroll, 1);

    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ManageMemoryView::buildMoreWhenNearEnd);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ManageMemoryView::buildMoreWhenNearEnd);
    connect(&m_editor, &MemoryListEditor::memoriesReset, this, &ManageMemoryView::rebuildRows);
    connect(&m_editor, &MemoryListEditor::memoryChanged, this, &ManageMemoryView::onMemoryChanged);
    connect(&m_editor, &MemoryListEditor::memoryRemoved, this, &ManageMemoryView::onMemoryRemoved);
    connect(&m_editor, &MemoryListEditor::editingChanged, this, &ManageMemoryView::onEditingChanged);
    connect(&m_editor, &MemoryListEditor::loadStateChanged, this, &ManageMemoryView::showLoadState);

    // What the window already holds shows at once; the fetch replaces it.
    rebuildRows();
    m_editor.loadMemories();
}

MemoryRowView *ManageMemoryView::rowAt(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

void ManageMemoryView::rebuildRows()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    buildRowsUpTo(rowBatch);
}

void ManageMemoryView::buildRowsUpTo(int count)
{
    const QList<MemoryItem> &memories = m_editor.memories();
    const int target = std::min(count, int(memories.size()));
    QWidget *content = m_scroll->widget();
    while (m_rows.size() < target) {
        const MemoryItem &memory = memories.at(m_rows.size());
        auto *row = new MemoryRowView(memory, content);
        if (m_editor.editingMemoryId() == memory.id())
            row->setEditing(true, m_editor.editingText());
        connect(row, &MemoryRowView::editPressed, &m_editor, &MemoryListEditor::editButtonPressed);
        connect(row, &MemoryRowView::submitted, &m_editor, &MemoryListEditor::saveEditedMemory);
        connect(row, &MemoryRowView::deletePressed, &m_editor, &MemoryListEditor::deleteMemory);
        connect(row, &MemoryRowView::editingTextChanged, &m_editor, &MemoryListEditor::setEditingText);
        // Before the closing stretch.
        m_list->insertWidget(int(m_rows.size()), row);
        // At once, not when the layout gets round to it: the row takes clicks from now on.
        row->show();
        m_rows.append(row);
    }
}

void ManageMemoryView::buildMoreWhenNearEnd()
{
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    if (m_rows.size() >= m_editor.memories().size())
        return;
    // Within a screen of the end: the next rows are about to be needed.
    if (bar->maximum() - bar->value() <= m_scroll->viewport()->height())
        buildRowsUpTo(int(m_rows.size()) + rowBatch);
}

void ManageMemoryView::onMemoryChanged(int index)
{
    if (MemoryRowView *row = rowAt(index))
        row->setMemory(m_editor.memories().at(index));
}

void ManageMemoryView::onMemoryRemoved(int index)
{
    MemoryRowView *row = rowAt(index);
    if (!row)
        return;
    m_rows.removeAt(index);
    // The row's own delete button may still be on the stack.
    row->hide();
    row->deleteLater();
    // Keeps the built rows a prefix of the list.
    buildRowsUpTo(int(m_rows.size()) + 1);
}

void ManageMemoryView::onEditingChanged(const std::optional<QString> &previousId,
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

void ManageMemoryView::showLoadState()
{
    // A failure of an earlier fetch is not repeated while a new one runs.
    const bool failed = m_editor.lastLoadFailed() && !m_editor.isLoading();
    m_header->setErrorText(failed ? tr("Couldn't load memories") : QString());
}
