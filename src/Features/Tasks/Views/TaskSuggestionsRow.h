#pragma once

#include <QWidget>

class QHBoxLayout;
class QTimer;
class SuggestionChipWithIcon;
class TaskScreenState;

// The chips under the creation bar. A tap puts the chip's text into the bar
// (it sends nothing); every 12 s the chips move on by a few places.
class TaskSuggestionsRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rotationIntervalMs = 12'000;

    explicit TaskSuggestionsRow(TaskScreenState &state, QWidget *parent = nullptr);

    QList<SuggestionChipWithIcon *> chips() const { return m_chips; }
    QTimer *rotationTimer() const { return m_rotation; }
    // One tick of the rotation.
    void rotate();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();

    TaskScreenState &m_state;
    QHBoxLayout *m_row;
    QList<SuggestionChipWithIcon *> m_chips;
    QTimer *m_rotation;
};
