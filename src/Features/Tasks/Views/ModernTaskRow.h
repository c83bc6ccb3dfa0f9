#pragma once

#include "Features/Tasks/Views/TaskStatusCircle.h"
#include "Features/Tasks/Views/TaskSwipeState.h"

#include "KestrinShared/Models/TaskItem.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppState;
class QAbstractButton;
class QGraphicsDropShadowEffect;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class TaskContentView;

// One task in the task list: a card with the status circle, the task's text,
// a chat button while the list gives one, and the clock badge of a scheduled
// task. A click on the circle completes or reopens the task at once and lets
// the backend decide; a leftward swipe uncovers Delete. The row reads its
// task's newest copy from the store and keeps only its own view state.
class ModernTaskRow : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        bool isSelected = false;              // the task is open in the detail panel
        bool hideStatus = false;              // no status circle (the panel is open)
        bool isSelectionMode = false;         // the list picks tasks for a bulk action
        bool isSelectedForBulkAction = false; // this task is picked
        // Gets the updated task after a confirmed toggle, once the store holds it.
        std::function<void(const TaskItem &)> onStatusUpdate;
        std::function<void()> onTaskClick;      // the card, or the circle in multi-select mode
        std::function<void()> onNavigateToChat; // set: the row offers its chat button
        std::function<void()> onDelete;         // the Delete button
        // Makes the list's clock badge for a scheduled task; unset: no badge.
        std::function<QWidget *(const QDateTime &scheduledTime, QWidget *parent)> makeScheduledTimeBadge;
    };

    // The card's look, from the row's state.
    struct CardLook
    {
        qreal fillOpacity = 0.0;   // white
        qreal strokeOpacity = 0.0; // white, 1 px
        bool hasShadow = false;
    };

    static constexpr int cardCornerRadius = 10;
    static constexpr int rowCornerRadius = 12;

    ModernTaskRow(AppState &appState, const TaskItem &task, Options options, QWidget *parent = nullptr);
    ~ModernTaskRow() override;

    // The task shown: the store's copy once it has changed, else the one given.
    const TaskItem &task() const { return m_task; }
    // Shows a newer copy of the task in place; the circle keeps the row's
    // status (the store's writes move it, see the constructor).
    void setTask(const TaskItem &task);
    const Options &options() const { return m_options; }

    TaskItem::TaskStatus currentStatus() const { return m_currentStatus; }
    bool isStartingTask() const { return m_isStartingTask; }
    bool isHovering() const { return m_isHovering; }
    const TaskSwipeState &swipe() const { return m_swipe; }
    // Where the card is drawn now (follows the swipe with an animation).
    qreal visibleOffset() const { return m_visibleOffset; }
    CardLook cardLook() const;

    // What the keyboard does on the row: Space as a click on the circle,
    // Delete uncovers the Delete button (with the focus) as a swipe does.
    void pressStatus();
    void revealDelete();

    // The status a click on the circle aims for.
    static TaskItem::TaskStatus toggleTarget(TaskItem::TaskStatus status);
    // The badge's time: an ISO 8601 date-time with or without fractions.
    static std::optional<QDateTime> scheduledDate(const TaskItem &task);

    TaskStatusCircle *statusCircle() const { return m_circle; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QToolButton *chatButton() const { return m_chatButton; }
    TaskContentView *contentView() const { return m_content; }
    QWidget *card() const { return m_card; }
    QWidget *scheduledTimeBadge() const { return m_badge; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The status the circle shows changed.
    void currentStatusChanged(TaskItem::TaskStatus status);
    // A toggle request ended (either way) while the row was still there.
    void toggleFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildCard();
    void onCircleClicked();
    void toggleTaskStatus();
    static QCoro::Task<> runToggle(QPointer<ModernTaskRow> self, QPointer<AppState> store, TaskItem rowCopy,
                                   std::function<void(const TaskItem &)> onStatusUpdate,
                                   TaskItem::TaskStatus previous);
    void setCurrentStatus(TaskItem::TaskStatus status);
    void refreshCircle();
    void refreshBadge();
    // What a screen reader hears on the row's buttons: the action and the task.
    void refreshAccessibleNames();
    void setHovering(bool hovering);
    void refreshChatButton();
    void animateOffsetTo(qreal offset, int durationMs);
    void layoutLayers();
    void paintCard();

    AppState &m_appState;
    TaskItem m_task;
    const Options m_options;

    TaskItem::TaskStatus m_currentStatus;
    bool m_isStartingTask = false;
    bool m_isHovering = false;
    TaskSwipeState m_swipe;
    qreal m_visibleOffset = 0.0;

    // The press that may become a click or a swipe, in the row's own
    // coordinates (the row stays put while its card moves).
    std::optional<QPointF> m_pressPosition;
    bool m_isDragging = false;

    QWidget *m_card = nullptr;
    TaskStatusCircle *m_circle = nullptr;
    TaskContentView *m_content = nullptr;
    QToolButton *m_chatButton = nullptr;
    QWidget *m_badge = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QGraphicsDropShadowEffect *m_shadow = nullptr;
    QVariantAnimation *m_offsetAnimation = nullptr;
};
