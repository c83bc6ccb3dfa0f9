#pragma once

#include <QWidget>

class AppState;
class QLabel;
class QPushButton;
class QScrollArea;
class ThinkingIndicator;

// The agent's plan in the conversation: a slim bar ("Planning..." with
// bobbing dots, then "Planned") and, once there is plan text, the text
// itself, which the user can hide and show. Drawn entirely from the store;
// it shows nothing while there is neither planning nor a plan.
class PlanningBubble : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumTextHeight = 200;

    explicit PlanningBubble(AppState &store, QWidget *parent = nullptr);

    bool hasContent() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppState &m_store;
    ThinkingIndicator *m_dots = nullptr;
    QLabel *m_brain = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_toggle = nullptr;
    QScrollArea *m_textArea = nullptr;
    QLabel *m_text = nullptr;
};
