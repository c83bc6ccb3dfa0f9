#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// One of the round buttons the floating button unfolds into; its label shows
// as tooltip.
class FloatingSubButton : public QAbstractButton
{
    Q_OBJECT

public:
    FloatingSubButton(const QString &icon, const QString &hoverText, const QColor &color, int size,
                      QWidget *parent = nullptr);

    const QString &iconName() const { return m_icon; }
    const QString &hoverText() const { return m_hoverText; }
    bool isHovering() const { return m_isHovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    QString m_hoverText;
    QColor m_color;
    int m_size;
    bool m_isHovering = false;
};

// The round "plus" at the bottom right of the task list that unfolds into
// "Record meeting", "New Chat" and "New Task".
class FloatingActionButton : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> onNewChat;
        std::function<void()> onNewTask;
        std::function<void()> onRecordMeeting;
    };

    FloatingActionButton(Actions actions, int buttonSize = 56, int smallButtonSize = 48, int expandedOffset = 70,
                         QWidget *parent = nullptr);

    bool isExpanded() const { return m_isExpanded; }
    qreal mainButtonRotation() const { return m_rotation; }
    QAbstractButton *mainButton() const { return m_main; }
    // Top to bottom: "Record meeting", "New Chat", "New Task".
    QList<FloatingSubButton *> subButtons() const { return m_subButtons; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    void setExpanded(bool expanded);
    void run(const std::function<void()> &action);

    Actions m_actions;
    bool m_isExpanded = false;
    qreal m_rotation = 0;
    QAbstractButton *m_main;
    QWidget *m_subColumn;
    QList<FloatingSubButton *> m_subButtons;
};
