#pragma once

#include <QDateTime>
#include <QWidget>

class QLabel;

// The centred day label the timeline puts where the day changes: "Today",
// "Yesterday", a weekday or a date.
class DateSeparator : public QWidget
{
    Q_OBJECT

public:
    explicit DateSeparator(const QDateTime &date, QWidget *parent = nullptr);

    const QDateTime &date() const noexcept { return m_date; }
    QString text() const;

private:
    const QDateTime m_date;
    QLabel *m_label;
};
