/*
 * One task in the list: a card with a status circle, the task's content, an optional chat button
 * and an optional scheduled-time badge, laid over a red Delete button that a leftward drag
 * uncovers. The card's horizontal place is m_visibleOffset, animated toward the offset the swipe
 * state m_swipe chooses on drag, release, pin or close; layoutLayers places card and button from
 * it. Clicking the circle flips the status at once, sends the toggle to the backend and, on the
 * answer, keeps or undoes the guess and writes the store. The row also follows the store's entry
 * for its task through observeTask.
 */
#include "Features/Tasks/Views/ModernTaskRow.h"

#include "Features/Tasks/Views/TaskContentView.h"

#include "API/Backend/ResultOf.h"
#include "API/Backend/TaskRoutes.h"
#include "AppState/AppState.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Json/Iso8601Date.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

// Durations of the card's offset animation: short while following a drag or closing on Escape,
// longer for settling after a release.
constexpr int dragSpringMs = 150;
constexpr int releaseSpringMs = 500;

} // namespace

ModernTaskRow::ModernTaskRow(AppState &appState, const TaskItem &task, Options options, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_task(task)
    , m_options(std::move(options))
    , m_currentStatus(task.status().value_or(TaskItem::TaskStatus::notStarted))
{
    setObjectName(u"ModernTaskRow"_s);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Behind the card: uncovered as the card slides left.
    m_deleteButton = new QPushButton(SymbolIcon::icon(u"trash"_s, Qt::white, 16), tr("Delete"), this);
    m_deleteButton->setObjectName(u"TaskRowDeleteButton"_s);
    m_deleteButton->setCursor(Qt::PointingHandCursor);
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    m_deleteButton->setProperty("listStop", true);
    m_deleteButton->setStyleSheet(
        u"QPushButton { background: red; color: white; border: none; font-size: 14px; font-weight: 500;"
        " padding: 0px 20px; border-top-right-radius: 12px; border-bottom-right-radius: 12px; }"_s);
    // Hidden until layoutLayers finds the swipe state showing it and the uncovered strip at least
    // a pixel wide.
    m_deleteButton->hide();
    connect(m_deleteButton, &QPushButton::clicked, this, [this] {
        if (m_options.onDelete)
            m_options.onDelete();
    });

    // The card is created after the button, so as the later sibling it is stacked above it and
    // covers it while closed.
    buildCard();

    m_offsetAnimation = new QVariantAnimation(this);
    m_offsetAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_offsetAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Each step moves the card and resizes the button; since the animation writes
        // m_visibleOffset, it must be stopped before that value is set directly.
        m_visibleOffset = value.toReal();
        layoutLayers();
    });

    // The newest copy of this task, read once whenever the store's entry is
    // written: the store applies a live status event before it posts
    // "TaskStatusUpdated", so the circle follows the store alone. While this
    // row's own toggle waits for its answer, only a status the store moved
    // moves the circle; another write (a title, a chat) keeps the guess.
    m_appState.observeTask(m_task.taskId(), this, [this] {
        // Looked up anew on each write; when the store no longer has the task, the row keeps what
        // it shows.
        const auto found = m_appState.tasks().constFind(m_task.taskId());
        if (found == m_appState.tasks().constEnd())
            return;
        const TaskItem stored = *found;
        // Compared with the row's copy before setTask replaces it, so a status the store moved is
        // still noticed.
        const bool statusMoved = stored.status() != m_task.status();
        setTask(stored);
        // Example: a toggle waits and the store writes a new title with the old status;
        // statusMoved is false and m_isStartingTask is true, so the guessed circle stays.
        if (stored.status() && (statusMoved || !m_isStartingTask))
            setCurrentStatus(*stored.status());
    });
    // Needed for the first look: m_currentStatus was set in the initializer, so setCurrentStatus
    // would do nothing for that status.
    refreshCircle();
    // The chat button shows while the keyboard is on the row, as under the pointer.
    if (m_chatButton)
        connect(qApp, &QApplication::focusChanged, this, &ModernTaskRow::refreshChatButton);
}

ModernTaskRow::~ModernTaskRow() = default;

void ModernTaskRow::buildCard()
{
    m_card = new QWidget(this);
    m_card->setObjectName(u"TaskRowCard"_s);
    // The row filters the card's events so it can paint the card's background before the card and
    // its children paint.
    m_card->installEventFilter(this);
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_circle = new TaskStatusCircle(m_card);
    m_circle->setObjectName(u"TaskStatusCircle"_s);
    m_circle->setProperty("listStop", true);
    // Hidden with hideStatus but still built, since refreshCircle and refreshAccessibleNames use
    // it without a check.
    m_circle->setVisible(!m_options.hideStatus);
    connect(m_circle, &QAbstractButton::clicked, this, &ModernTaskRow::onCircleClicked);
    row->addWidget(m_circle, 0, Qt::AlignVCenter);

    m_content = new TaskContentView(m_task, m_card);
    row->addWidget(m_content, 1, Qt::AlignVCenter);

    if (m_options.onNavigateToChat) {
        m_chatButton = new QToolButton(m_card);
        m_chatButton->setObjectName(u"TaskRowChatButton"_s);
        m_chatButton->setIcon(SymbolIcon::icon(u"message.fill"_s, QColor(255, 255, 255, 150), 14));
        m_chatButton->setToolTip(tr("Open chat"));
        m_chatButton->setAutoRaise(true);
        m_chatButton->setCursor(Qt::PointingHandCursor);
        m_chatButton->setFocusPolicy(Qt::NoFocus);
        m_chatButton->setProperty("listStop", true);
        m_chatButton->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
        // Shown with the pointer over the row, or on the open task.
        m_chatButton->setVisible(m_options.isSelected);
        connect(m_chatButton, &QToolButton::clicked, this, [this] {
            if (m_options.onNavigateToChat)
                m_options.onNavigateToChat();
        });
        row->addWidget(m_chatButton, 0, Qt::AlignVCenter);
    }
    // The badge goes in last, so it lands at the right end of the card's row.
    refreshBadge();
    refreshAccessibleNames();
}

void ModernTaskRow::refreshAccessibleNames()
{
    // An empty or blank title reads as "untitled task" in every name below.
    const QString title = m_task.title().value_or(QString()).trimmed();
    const QString subject = title.isEmpty() ? tr("untitled task") : title;
    setAccessibleName(tr("Task: %1").arg(subject));
    // The circle's name tells what a click does, matching toggleTarget: reopen a completed task,
    // complete any other.
    m_circle->setAccessibleName(m_currentStatus == TaskItem::TaskStatus::completed
                                    ? tr("Reopen task: %1").arg(subject)
                                    : tr("Complete task: %1").arg(subject));
    if (m_chatButton)
        m_chatButton->setAccessibleName(tr("Open chat for: %1").arg(subject));
    m_deleteButton->setAccessibleName(tr("Delete task: %1").arg(subject));
}

void ModernTaskRow::refreshBadge()
{
    // The old badge is always dropped first; no date, no callback or a null result from the
    // callback leave the row without one.
    const std::optional<QDateTime> date = scheduledDate(m_task);
    if (m_badge) {
        m_badge->deleteLater();
        m_badge = nullptr;
    }
    if (!date || !m_options.makeScheduledTimeBadge)
        return;
    m_badge = m_options.makeScheduledTimeBadge(*date, m_card);
    if (!m_badge)
        return;
    auto *row = static_cast<QHBoxLayout *>(m_card->layout());
    // Wrapped in a layout of its own for an 8-pixel gap at the right of the badge.
    auto *padded = new QHBoxLayout;
    padded->setContentsMargins(0, 0, 8, 0);
    padded->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addLayout(padded);
}

void ModernTaskRow::setTask(const TaskItem &task)
{
    // A task with another id is ignored, so the row only ever shows its own task.
    if (task.taskId() != m_task.taskId())
        return;
    // Checked before m_task is replaced; the badge is rebuilt only when the raw scheduled time
    // changed.
    const bool scheduleChanged = task.scheduledTime() != m_task.scheduledTime();
    m_task = task;
    m_content->setTask(m_task);
    refreshAccessibleNames();
    if (scheduleChanged)
        refreshBadge();
    // The content's height may change with the new text, so the list is told to ask for the size
    // again.
    updateGeometry();
}

TaskItem::TaskStatus ModernTaskRow::toggleTarget(TaskItem::TaskStatus status)
{
    // completed goes to notStarted; every other status goes to completed.
    return status == TaskItem::TaskStatus::completed ? TaskItem::TaskStatus::notStarted
                                                     : TaskItem::TaskStatus::completed;
}

std::optional<QDateTime> ModernTaskRow::scheduledDate(const TaskItem &task)
{
    if (!task.scheduledTime())
        return std::nullopt;
    return Iso8601Date::parse(*task.scheduledTime());
}

ModernTaskRow::CardLook ModernTaskRow::cardLook() const
{
    CardLook look;
    // A selected row gets fill 0.08 and stroke 0.1 with or without the pointer; an unselected one
    // gets fill 0.03 under the pointer and otherwise nothing is painted.
    look.fillOpacity = m_options.isSelected ? 0.08 : (m_isHovering ? 0.03 : 0.0);
    look.strokeOpacity = m_options.isSelected ? 0.1 : 0.0;
    look.hasShadow = m_isHovering;
    return look;
}

void ModernTaskRow::onCircleClicked()
{
    // In multi-select the circle picks or unpicks the row instead of toggling its status.
    if (m_options.isSelectionMode) {
        if (m_options.onTaskClick)
            m_options.onTaskClick();
        return;
    }
    toggleTaskStatus();
}

void ModernTaskRow::toggleTaskStatus()
{
    // One toggle at a time: a click while a request waits is dropped, and refreshCircle also
    // disables the circle meanwhile.
    if (m_isStartingTask)
        return;
    m_isStartingTask = true;
    const TaskItem::TaskStatus previous = m_currentStatus;
    // The guess shows before the backend answers; previous is kept to undo it if the request
    // fails.
    setCurrentStatus(toggleTarget(m_currentStatus));
    refreshCircle();
    // Not awaited: the request finishes even when the list rebuilds this row.
    runToggle(QPointer<ModernTaskRow>(this), QPointer<AppState>(&m_appState), m_task, m_options.onStatusUpdate,
              previous);
}

// Takes the row and the store as QPointer and all else by value, so after resuming it checks
// whether each still exists, while the task copy and callback stay usable without the row.
QCoro::Task<> ModernTaskRow::runToggle(QPointer<ModernTaskRow> self, QPointer<AppState> store, TaskItem rowCopy,
                                       std::function<void(const TaskItem &)> onStatusUpdate,
                                       TaskItem::TaskStatus previous)
{
    const QString taskId = rowCopy.taskId();
    QCoro::Task<BackendResult<TaskItem::TaskStatus>> request = resultOf(TaskRoutes::toggleTaskStatus(taskId));
    // Suspends here; the row may be destroyed or rebuilt before this resumes.
    const BackendResult<TaskItem::TaskStatus> result = co_await std::move(request);

    // On failure the guess is undone and neither the store nor onStatusUpdate hears of it.
    if (!result.isSuccess()) {
        KLOG_ERROR(Task, u"Failed to toggle task status: "_s + result.errorDescription());
        if (self) {
            // Cleared before the status is restored, so refreshCircle enables the circle again.
            self->m_isStartingTask = false;
            self->setCurrentStatus(previous);
            self->refreshCircle();
            Q_EMIT self->toggleFinished();
        }
        co_return;
    }

    // The backend's status replaces the guess, whatever the guess was.
    const TaskItem::TaskStatus status = result.value();
    KLOG_INFO(Task, u"Successfully toggled task %1 to status: %2"_s.arg(taskId, TaskItem::rawValue(status)));
    if (self) {
        self->m_isStartingTask = false;
        self->setCurrentStatus(status);
        self->refreshCircle();
    }
    // Built from the store's entry as it is now, so a chat, project or title
    // that changed while the request ran stays; the row's copy only stands
    // in when the store lacks the task.
    TaskItem updated = rowCopy.withUpdatedStatus(status);
    // Without the store nothing is written, but onStatusUpdate below still gets the row's copy
    // with the new status.
    if (store) {
        const auto current = store->tasks().constFind(taskId);
        if (current != store->tasks().constEnd())
            updated = current->withUpdatedStatus(status);
        // Writing the store reaches this row's observer as well, which then finds the circle
        // already at that status.
        store->upsertTask(updated);
    }
    if (onStatusUpdate)
        onStatusUpdate(updated);
    // toggleFinished is emitted on both paths, and only while the row still exists.
    if (self)
        Q_EMIT self->toggleFinished();
}

void ModernTaskRow::setCurrentStatus(TaskItem::TaskStatus status)
{
    // Does nothing for the same status, so currentStatusChanged fires only on a real change.
    if (m_currentStatus == status)
        return;
    m_currentStatus = status;
    refreshCircle();
    refreshAccessibleNames();
    Q_EMIT currentStatusChanged(status);
}

void ModernTaskRow::refreshCircle()
{
    m_circle->setLook(TaskStatusCircle::lookFor(m_currentStatus, m_options.isSelectionMode,
                                                m_options.isSelectedForBulkAction));
    // Disabled only while this row's own toggle waits outside multi-select; in multi-select the
    // circle stays usable for picking rows.
    m_circle->setEnabled(!(m_isStartingTask && !m_options.isSelectionMode));
}

void ModernTaskRow::setHovering(bool hovering)
{
    if (m_isHovering == hovering)
        return;
    m_isHovering = hovering;
    refreshChatButton();
    // The shadow is created on enter and dropped on leave, so a row without the pointer carries no
    // graphics effect.
    if (hovering && !m_shadow) {
        m_shadow = new QGraphicsDropShadowEffect(m_card);
        m_shadow->setColor(QColor(0, 0, 0, qRound(0.3 * 255)));
        m_shadow->setBlurRadius(16);
        m_shadow->setOffset(0, 2);
        m_card->setGraphicsEffect(m_shadow);
    } else if (!hovering && m_shadow) {
        m_card->setGraphicsEffect(nullptr); // deletes the effect
        m_shadow = nullptr;
    }
    m_card->update();
}

void ModernTaskRow::refreshChatButton()
{
    if (!m_chatButton)
        return;
    const QWidget *focused = QApplication::focusWidget();
    // Focus anywhere inside the row counts, such as on the circle or the Delete button.
    const bool keyboardOn = focused && (focused == this || isAncestorOf(focused));
    // Visible for any of three reasons: the pointer is over the row, the row is the open task, or
    // the focus is inside it.
    m_chatButton->setVisible(m_isHovering || m_options.isSelected || keyboardOn);
}

void ModernTaskRow::pressStatus()
{
    // Honours the disabled circle, so a keyboard press cannot start a second toggle while one
    // waits.
    if (m_circle->isEnabled())
        onCircleClicked();
}

void ModernTaskRow::revealDelete()
{
    // At once: the button must be shown to take the focus.
    m_swipe.pin();
    // Stopping the animation first keeps a pending step from moving the card back after the jump.
    m_offsetAnimation->stop();
    m_visibleOffset = m_swipe.offset().x();
    layoutLayers();
    // Tab focus only while uncovered; Escape sets it back to NoFocus, so tabbing skips a covered
    // button.
    m_deleteButton->setFocusPolicy(Qt::TabFocus);
    m_deleteButton->setFocus(Qt::OtherFocusReason);
}

void ModernTaskRow::keyPressEvent(QKeyEvent *event)
{
    // Escape covers the Delete button again, and the row keeps the focus.
    if (event->key() == Qt::Key_Escape && m_swipe.showsDeleteButton()) {
        m_swipe.close();
        animateOffsetTo(0.0, dragSpringMs);
        m_deleteButton->setFocusPolicy(Qt::NoFocus);
        setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModernTaskRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void ModernTaskRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void ModernTaskRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Only remembers where the left press began; it is not a drag until a move passes the
    // threshold.
    m_pressPosition = event->position();
    m_isDragging = false;
    event->accept();
}

void ModernTaskRow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPosition || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF translation = event->position() - *m_pressPosition;
    // A move shorter than minimumDragDistance is ignored, so a small jitter still ends as a click;
    // once passed, the drag stays on even if the pointer comes back.
    if (!m_isDragging && std::hypot(translation.x(), translation.y()) < TaskSwipeState::minimumDragDistance)
        return;
    m_isDragging = true;
    // The card follows the swipe state's offset rather than the raw pointer, through short
    // animations.
    if (m_swipe.drag(translation))
        animateOffsetTo(m_swipe.offset().x(), dragSpringMs);
}

void ModernTaskRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressPosition || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPointF translation = event->position() - *m_pressPosition;
    const bool wasDragging = m_isDragging;
    m_pressPosition.reset();
    m_isDragging = false;
    // A drag ends in the swipe state's release, which picks where the card settles, and never
    // counts as a click.
    if (wasDragging) {
        m_swipe.release(translation);
        animateOffsetTo(m_swipe.offset().x(), releaseSpringMs);
        return;
    }
    // A click counts only when it lands on the card, not on the uncovered Delete strip; clicks on
    // the circle or chat button are taken by those buttons.
    if (m_card->geometry().contains(event->position().toPoint()) && m_options.onTaskClick)
        m_options.onTaskClick();
}

void ModernTaskRow::animateOffsetTo(qreal offset, int durationMs)
{
    m_offsetAnimation->stop();
    // A hidden row jumps straight to the target instead of animating.
    if (!isVisible()) {
        m_visibleOffset = offset;
        layoutLayers();
        return;
    }
    m_offsetAnimation->setDuration(durationMs);
    m_offsetAnimation->setStartValue(m_visibleOffset);
    m_offsetAnimation->setEndValue(offset);
    m_offsetAnimation->start();
    // The button's presence follows the state at once; its width follows the card.
    layoutLayers();
}

void ModernTaskRow::layoutLayers()
{
    const int w = width();
    m_card->setGeometry(qRound(m_visibleOffset), 0, w, height());
    const bool showButton = m_swipe.showsDeleteButton();
    // The button fills exactly the strip the card uncovers: at offset -80 the card starts at x =
    // -80 and the button is 80 pixels wide at the right edge.
    const int buttonWidth = qRound(m_visibleOffset < 0 ? -m_visibleOffset : 0.0);
    m_deleteButton->setGeometry(w - buttonWidth, 0, buttonWidth, height());
    // Shown only while the swipe state wants it and the strip is at least a pixel wide, so it
    // vanishes once the card has closed.
    m_deleteButton->setVisible(showButton && buttonWidth > 0);
}

void ModernTaskRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

int ModernTaskRow::heightForWidth(int width) const
{
    const QLayout *layout = m_card->layout();
    // The row's height is the card layout's, since the card always spans the row's full width and
    // height.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
}

QSize ModernTaskRow::sizeHint() const
{
    const QSize hint = m_card->layout()->sizeHint();
    // Before the first layout the width is 0, so the layout's preferred width is used to work out
    // the height.
    const int w = width() > 0 ? width() : hint.width();
    return {hint.width(), heightForWidth(w)};
}

QSize ModernTaskRow::minimumSizeHint() const
{
    return {m_card->layout()->minimumSize().width(), sizeHint().height()};
}

bool ModernTaskRow::eventFilter(QObject *watched, QEvent *event)
{
    // Paints the background first; returning the base result lets the card's own paint and its
    // children draw on top.
    if (watched == m_card && event->type() == QEvent::Paint)
        paintCard();
    return QWidget::eventFilter(watched, event);
}

void ModernTaskRow::paintCard()
{
    const CardLook look = cardLook();
    // Nothing to draw when both opacities are zero, the case of an unselected row without the
    // pointer.
    if (look.fillOpacity <= 0 && look.strokeOpacity <= 0)
        return;
    QPainter painter(m_card);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel stroke falls on whole pixels and is not cut at the
    // card's edges.
    const QRectF cardRect = QRectF(m_card->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(cardRect, cardCornerRadius, cardCornerRadius);
    painter.fillPath(shape, QColor(255, 255, 255, qRound(look.fillOpacity * 255)));
    if (look.strokeOpacity > 0) {
        painter.setPen(QPen(QColor(255, 255, 255, qRound(look.strokeOpacity * 255)), 1));
        painter.drawPath(shape);
    }
}
