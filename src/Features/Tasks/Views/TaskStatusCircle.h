#pragma once

#include "KestrinShared/Models/TaskItem.h"

#include <QAbstractButton>
#include <QColor>

// The round status button of a task row: a ring, and for a done or picked
// task a filled disc with a check mark.
class TaskStatusCircle : public QAbstractButton
{
    Q_OBJECT

public:
    struct Look
    {
        QColor ring;
        bool hasDisc = false; // a disc in the ring's colour, with a white check mark

        bool operator==(const Look &) const = default;
    };

    static constexpr int diameter = 20;

    // How the circle looks for a status, in or out of multi-select mode.
    static Look lookFor(TaskItem::TaskStatus status, bool isSelectionMode, bool isPicked);

    explicit TaskStatusCircle(QWidget *parent = nullptr);

    void setLook(const Look &look);
    const Look &look() const { return m_look; }

    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    Look m_look;
};
