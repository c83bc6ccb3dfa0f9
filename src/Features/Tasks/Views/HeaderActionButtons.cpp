/*
 * Builds the row of header buttons above the task list and keeps their visibility, icons and
 * enabled state in step with TaskScreenState. Each button only writes to the state; the row
 * redraws itself in refresh, which runs on the state's selectionChanged and filterChanged and once
 * at construction. Outside multi-select it shows the select button, the done toggle and, unless
 * hidden, the search button; inside multi-select it shows Cancel and Delete instead, with Delete
 * enabled only while some task is picked.
 */
#include "Features/Tasks/Views/HeaderActionButtons.h"

#include "Features/Tasks/TaskScreenState.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// One grey, (160, 160, 160), for every icon here, matching the Cancel text colour in its style
// sheet.
const QColor grey(160, 160, 160);

// Flat icon buttons with a 16-pixel icon; the style sheet drops the border and background the
// platform style would draw.
QToolButton *symbolButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 2px; }"_s);
    return button;
}

QPushButton *textButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

HeaderActionButtons::HeaderActionButtons(TaskScreenState &state, bool hideSearch, std::function<void()> onDelete,
                                         QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_onDelete(std::move(onDelete))
{
    setObjectName(u"HeaderActionButtons"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_select = symbolButton(u"selectButton"_s, this);
    m_select->setIcon(SymbolIcon::icon(u"square.stack"_s, grey, 16));
    m_select->setToolTip(u"Select multiple tasks"_s);
    m_select->setAccessibleName(m_select->toolTip());
    // Only enters multi-select; leaving it goes through Cancel.
    connect(m_select, &QToolButton::clicked, this, [this] { m_state.setIsSelecting(true); });
    row->addWidget(m_select);

    m_doneToggle = symbolButton(u"doneToggle"_s, this);
    // No icon or tooltip is set here: refresh picks both from showingDoneTasks, at construction
    // and on each filterChanged.
    connect(m_doneToggle, &QToolButton::clicked, this,
            [this] { m_state.setShowingDoneTasks(!m_state.showingDoneTasks()); });
    row->addWidget(m_doneToggle);

    if (!hideSearch) {
        m_search = symbolButton(u"searchButton"_s, this);
        m_search->setIcon(SymbolIcon::icon(u"magnifyingglass"_s, grey, 16));
        m_search->setToolTip(u"Search tasks"_s);
        m_search->setAccessibleName(m_search->toolTip());
        connect(m_search, &QToolButton::clicked, this, [this] {
            // Closing the search also empties its text, so the list stops filtering by it and the
            // next open starts blank; isFilteringBySearch needs both an open search and text.
            const bool searching = !m_state.isSearching();
            m_state.setIsSearching(searching);
            if (!searching)
                m_state.setSearchText(QString());
        });
        row->addWidget(m_search);
    }

    m_cancel = textButton(u"Cancel"_s, u"cancelSelectionButton"_s, this);
    m_cancel->setStyleSheet(u"QPushButton { border: none; background: transparent; color: rgb(160,160,160);"
                            " font-size: 13px; }"_s);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Leaving multi-select drops the picked ids too, so the next selection starts empty.
        m_state.setIsSelecting(false);
        m_state.setSelectedTasks({});
    });
    row->addWidget(m_cancel);

    m_delete = textButton(u"Delete"_s, u"deleteSelectionButton"_s, this);
    connect(m_delete, &QPushButton::clicked, this, [this] {
        // Deleting is left wholly to the screen's callback; this row neither clears the selection
        // nor leaves multi-select itself.
        if (m_onDelete)
            m_onDelete();
    });
    row->addWidget(m_delete);

    connect(&m_state, &TaskScreenState::selectionChanged, this, &HeaderActionButtons::refresh);
    connect(&m_state, &TaskScreenState::filterChanged, this, &HeaderActionButtons::refresh);
    // Run once so the buttons match the state before any signal arrives.
    refresh();
}

void HeaderActionButtons::refresh()
{
    const bool selecting = m_state.isSelecting();
    m_select->setVisible(!selecting);
    m_doneToggle->setVisible(!selecting);
    if (m_search)
        m_search->setVisible(!selecting);
    m_cancel->setVisible(selecting);
    m_delete->setVisible(selecting);

    const bool done = m_state.showingDoneTasks();
    // The icon and tooltip name what the next click does: a back arrow and "Show active tasks"
    // while done tasks show, a check mark and "Show completed tasks" otherwise.
    m_doneToggle->setIcon(SymbolIcon::icon(done ? u"arrow.uturn.backward.circle"_s : u"checkmark.circle"_s, grey, 16));
    m_doneToggle->setToolTip(done ? u"Show active tasks"_s : u"Show completed tasks"_s);
    m_doneToggle->setAccessibleName(m_doneToggle->toolTip());

    // Delete is disabled and dimmed grey with no task picked, enabled and red once at least one
    // is.
    const bool anyPicked = !m_state.selectedTasks().isEmpty();
    m_delete->setEnabled(anyPicked);
    m_delete->setStyleSheet(anyPicked ? u"QPushButton { border: none; background: transparent; color: rgb(255,69,58);"
                                        " font-size: 13px; }"_s
                                      : u"QPushButton { border: none; background: transparent;"
                                        " color: rgba(160,160,160,0.5); font-size: 13px; }"_s);
}
