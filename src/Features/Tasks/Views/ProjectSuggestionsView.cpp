/*
 * Builds and drives the project popup: rows are PopupMenuItem widgets made in batches by
 * ensureRowsThrough, reused and hidden by refreshRows when the list changes, and highlighted by
 * setSelectedIndex, which also scrolls the highlighted row into view. Showing a non-empty list
 * runs appear, which puts the highlight on the first row, subscribes to the field's routed keys
 * through the default NotificationCenter and plays the entrance animation; hiding, emptying or
 * destroying the view drops those subscriptions. A click on a row, or Tab on the highlighted one,
 * hands the project at that index to m_onSelect.
 */
#include "Features/Tasks/Views/ProjectSuggestionsView.h"

#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/PopupContainer.h"
#include "UI/DesignSystem/PopupEntranceEffect.h"
#include "UI/DesignSystem/PopupMenuItem.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Rows made ahead of what the popup shows (it shows about six).
constexpr int rowBatch = 16;

} // namespace

ProjectSuggestionsView::ProjectSuggestionsView(const QList<Project> &suggestions,
                                               std::function<void(const Project &)> onSelect,
                                               std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_suggestions(suggestions)
    , m_onSelect(std::move(onSelect))
    , m_onDismiss(std::move(onDismiss))
    , m_entrance(new PopupEntranceEffect(0.95, this))
{
    setObjectName(u"ProjectSuggestionsView"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    // The rows sit in a host widget of their own; the container is given it together with the
    // popup's fixed width and height cap.
    m_rowsHost = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    m_container = new PopupContainer(m_rowsHost, width, maxHeight, this);
    // The scroller fills its widget; the panel's own colour must show through.
    m_rowsHost->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    // Batching on scroll is wired only when the container has a scroll area; without one, rows
    // still grow through setSelectedIndex.
    if (QScrollArea *scroller = m_container->scrollArea()) {
        // Example: rows host 600 px tall, viewport 200 px: at value 200, 200 + 400 >= 600, so rows
        // through index size + 15 are made, one more batch of 16 (fewer at the list's end).
        connect(scroller->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, scroller](int value) {
            // Near the end of what is made: make the next batch.
            if (value + scroller->viewport()->height() * 2 >= m_rowsHost->height())
                ensureRowsThrough(int(m_rows.size()) + rowBatch - 1);
        });
    }
    // The effect starts at the same progress appear animates from, so nothing is drawn fully in
    // before the animation runs.
    m_entrance->setProgress(0.0);
    setGraphicsEffect(m_entrance);
    // Makes the first batch, at most 16 rows and fewer for a shorter list, and hides the container
    // when the list is empty.
    refreshRows();
}

ProjectSuggestionsView::~ProjectSuggestionsView()
{
    // Drops any key observers still held.
    cleanupKeyboardHandling();
}

// Only the step from empty to non-empty while already visible replays appear, because showEvent
// will not fire again then; an index past the new end highlights nothing, and chooseHighlighted
// checks the bounds.
void ProjectSuggestionsView::setSuggestions(const QList<Project> &suggestions)
{
    const bool wasEmpty = m_suggestions.isEmpty();
    m_suggestions = suggestions;
    refreshRows();
    if (wasEmpty && !m_suggestions.isEmpty() && isVisible())
        appear();
    else if (m_suggestions.isEmpty())
        cleanupKeyboardHandling();
}

// The early return is why callers set m_selectedIndex to -1 first when every row's mark must be
// repainted; building rows through the index lets the down arrow walk past the rows made so far.
void ProjectSuggestionsView::setSelectedIndex(int index)
{
    if (m_selectedIndex == index)
        return;
    m_selectedIndex = index;
    ensureRowsThrough(m_selectedIndex);
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setSelected(i == m_selectedIndex);
    scrollToSelected();
}

// Rows hidden because the list shrank count as not made.
PopupMenuItem *ProjectSuggestionsView::rowAt(int index) const
{
    return index >= 0 && index < m_rows.size() && !m_rows[index]->isHidden() ? m_rows[index] : nullptr;
}

void ProjectSuggestionsView::refreshRows()
{
    // Example: 40 suggestions with 32 rows built gives 32; 5 suggestions with 32 built gives 5, so
    // nothing is made and rows 5 to 31 are hidden; an empty list gives 0 and makes nothing.
    const int wanted = int(qMin<qsizetype>(m_suggestions.size(), qMax<qsizetype>(rowBatch, m_rows.size())));
    ensureRowsThrough(wanted - 1);
    for (int i = 0; i < m_rows.size(); ++i) {
        PopupMenuItem *row = m_rows[i];
        if (i < m_suggestions.size()) {
            row->setText(m_suggestions[i].name());
            row->setSelected(i == m_selectedIndex);
            row->show();
        } else {
            row->hide();
        }
    }
    // The host's height must match the shown rows, because the scroll handler compares against it.
    m_rowsHost->adjustSize();
    m_container->setVisible(!m_suggestions.isEmpty());
}

void ProjectSuggestionsView::ensureRowsThrough(int index)
{
    // Clamped to the list's last index; rows are only ever appended, never deleted.
    const int last = int(qMin<qsizetype>(index, m_suggestions.size() - 1));
    while (m_rows.size() <= last) {
        const int rowIndex = int(m_rows.size());
        // The click closure holds the row's index, not the project, so it reports whatever project
        // is at that index now; the bound check covers a list that has since shrunk.
        auto *row = new PopupMenuItem(m_suggestions[rowIndex].name(), u"folder"_s, rowIndex == m_selectedIndex,
                                      [this, rowIndex] {
                                          if (rowIndex < m_suggestions.size() && m_onSelect)
                                              m_onSelect(m_suggestions[rowIndex]);
                                      });
        // Lets eventFilter move the highlight when the pointer enters the row.
        row->installEventFilter(this);
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    // Rows hidden by an earlier, shorter list get the current name and are shown again when a
    // later call reaches them.
    for (int i = 0; i <= last && i < m_rows.size(); ++i) {
        if (m_rows[i]->isHidden() && i < m_suggestions.size()) {
            m_rows[i]->setText(m_suggestions[i].name());
            m_rows[i]->show();
        }
    }
}

void ProjectSuggestionsView::scrollToSelected()
{
    QScrollArea *scroller = m_container->scrollArea();
    if (PopupMenuItem *row = rowAt(m_selectedIndex); row && scroller)
        scroller->ensureWidgetVisible(row, 0, 0);
}

bool ProjectSuggestionsView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter) {
        const int index = int(m_rows.indexOf(static_cast<PopupMenuItem *>(watched)));
        if (index >= 0) {
            m_selectedIndex = -1; // repaint every row's mark
            setSelectedIndex(index);
        }
    }
    // The event is never consumed; the row still gets it.
    return QWidget::eventFilter(watched, event);
}

void ProjectSuggestionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // An empty list shows nothing and hears no keys.
    if (!m_suggestions.isEmpty())
        appear();
}

void ProjectSuggestionsView::appear()
{
    // Resetting to -1 first means the first row is highlighted and every mark repainted even when
    // the index was already 0.
    m_selectedIndex = -1;
    setSelectedIndex(0);
    setupKeyboardHandling();
    m_entrance->setProgress(0.0);
    m_entrance->setEnabled(true);
    auto *animation = new QPropertyAnimation(m_entrance, "progress", this);
    // A 300 ms spring from 0 to 1; the animation deletes itself when it stops.
    animation->setDuration(300);
    animation->setEasingCurve(KestrinAnimations::spring());
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Once in, the list paints as is: a row repainted through both the
    // entrance and the panel's shadow comes out blank.
    connect(animation, &QAbstractAnimation::finished, m_entrance, [entrance = m_entrance] { entrance->setEnabled(false); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProjectSuggestionsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Keys stop reaching the list as soon as it leaves the screen.
    cleanupKeyboardHandling();
}

void ProjectSuggestionsView::setupKeyboardHandling()
{
    // Clearing first keeps a repeated appear from subscribing twice.
    cleanupKeyboardHandling();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_observers.append(center.addObserver(NotificationNames::taskInputTabPressed, this,
                                          [this](const NotificationCenter::Notification &) { chooseHighlighted(); }));
    m_observers.append(center.addObserver(NotificationNames::taskInputUpArrow, this,
                                          [this](const NotificationCenter::Notification &) {
                                              // The arrows stop at the first and last suggestion
                                              // rather than wrapping.
                                              if (m_selectedIndex > 0)
                                                  setSelectedIndex(m_selectedIndex - 1);
                                          }));
    m_observers.append(center.addObserver(NotificationNames::taskInputDownArrow, this,
                                          [this](const NotificationCenter::Notification &) {
                                              if (m_selectedIndex < m_suggestions.size() - 1)
                                                  setSelectedIndex(m_selectedIndex + 1);
                                          }));
    m_observers.append(center.addObserver(NotificationNames::taskInputEscape, this,
                                          [this](const NotificationCenter::Notification &) {
                                              // Escape only reports the dismissal; hiding the
                                              // popup is left to the callback.
                                              if (m_onDismiss)
                                                  m_onDismiss();
                                          }));
}

void ProjectSuggestionsView::cleanupKeyboardHandling()
{
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        QObject::disconnect(observer);
    // isObservingKeys reads this list, so it must be emptied along with the disconnects.
    m_observers.clear();
}

void ProjectSuggestionsView::chooseHighlighted()
{
    // A highlight of -1 or past the end chooses nothing.
    if (m_selectedIndex >= 0 && m_selectedIndex < m_suggestions.size() && m_onSelect)
        m_onSelect(m_suggestions[m_selectedIndex]);
}
