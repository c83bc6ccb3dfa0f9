/*
 * A centred row of suggestion chips, taken from TaskSuggestionOptions at the screen state's
 * current suggestion index, with the number of chips depending on whether chat is visible. A timer
 * that runs only while the row is shown moves the index on by a random step. Any change of the
 * index or of chat visibility rebuilds every chip from scratch. A click on a chip writes its text
 * plus a trailing space into the new-task text.
 */
#include "Features/Tasks/Views/TaskSuggestionsRow.h"

#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/TaskSuggestionOptions.h"
#include "Features/Tasks/Views/SuggestionChipWithIcon.h"

#include <QHBoxLayout>
#include <QRandomGenerator>
#include <QTimer>

using namespace Qt::StringLiterals;

TaskSuggestionsRow::TaskSuggestionsRow(TaskScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_rotation(new QTimer(this))
{
    setObjectName(u"TaskSuggestionsRow"_s);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 4, 16, 16);
    m_row->setSpacing(8);
    m_rotation->setInterval(rotationIntervalMs);
    connect(m_rotation, &QTimer::timeout, this, &TaskSuggestionsRow::rotate);
    connect(&m_state, &TaskScreenState::currentSuggestionIndexChanged, this, &TaskSuggestionsRow::rebuild);
    connect(&m_state.appState(), &AppState::isChatVisibleChanged, this, &TaskSuggestionsRow::rebuild);
    rebuild();
}

void TaskSuggestionsRow::rotate()
{
    // bounded(1, max + 1) yields 1 to max inclusive, so each rotation moves at least one place; a
    // maximum of 3 gives a step of 1, 2 or 3.
    const int step = int(QRandomGenerator::global()->bounded(
                         1, TaskSuggestionOptions::maxRotationStep(m_state.appState().isChatVisible()) + 1));
    const int count = int(TaskSuggestionOptions::all().size());
    // The modulo wraps past the end: with 8 options, index 6 and step 3, the new index is 1.
    m_state.setCurrentSuggestionIndex((m_state.currentSuggestionIndex() + step) % count);
}

void TaskSuggestionsRow::rebuild()
{
    qDeleteAll(m_chips);
    m_chips.clear();
    // Every layout item left, the two stretches included, is taken out and deleted so the row
    // starts empty.
    while (QLayoutItem *item = m_row->takeAt(0))
        delete item;
    // Equal stretches on both sides keep the chips centred.
    m_row->addStretch(1);
    const int count = TaskSuggestionOptions::chipCount(m_state.appState().isChatVisible());
    for (const TaskSuggestionOption &option :
         TaskSuggestionOptions::shown(m_state.currentSuggestionIndex(), count)) {
        const QString text = option.text;
        auto *chip = new SuggestionChipWithIcon(m_state.appState(), option.text, option.appName,
                                                [this, text] { m_state.setNewTaskText(text + u' '); }, this);
        m_row->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.append(chip);
    }
    m_row->addStretch(1);
}

void TaskSuggestionsRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Starting on show and stopping on hide means no rotation happens while the row is hidden, and
    // each show begins a fresh interval.
    m_rotation->start();
}

void TaskSuggestionsRow::hideEvent(QHideEvent *event)
{
    m_rotation->stop();
    QWidget::hideEvent(event);
}
