#pragma once

#include <QWidget>

class QLabel;

// One step of a thinking group: a dot on a vertical rail (the rail stops at
// the last step) and the step's description.
class TimelineThinkingItem : public QWidget
{
    Q_OBJECT

public:
    TimelineThinkingItem(const QString &description, bool isLast, QWidget *parent = nullptr);

    bool isLast() const noexcept { return m_isLast; }
    QString description() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int railWidth = 8;

    const bool m_isLast;
    QLabel *m_description = nullptr;
};
