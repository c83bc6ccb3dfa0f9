#pragma once

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QWidget>

// The small badge of when a task is scheduled: a clock and a short date text
// relative to now: the time alone for today, "Tomorrow " and the time, the
// weekday and time within this week, else the month, day and time.
class ScheduledTimeBadge : public QWidget
{
    Q_OBJECT

public:
    explicit ScheduledTimeBadge(const QDateTime &scheduledTime, QWidget *parent = nullptr);

    const QDateTime &scheduledTime() const { return m_scheduledTime; }
    QString text() const;

    // Weeks start on the locale's first day. The weekday and month forms use
    // the 12-hour clock in every locale; "Tomorrow " stays English.
    static QString formatScheduledTime(const QDateTime &date, const QDateTime &now, const QLocale &locale,
                                       const QTimeZone &zone);
    static QString formatScheduledTime(const QDateTime &date);

    // Squeezed below its whole text, the badge shows it cut with an
    // ellipsis, the whole of it in its tool tip.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void describe(const QString &whole);
    QFont textFont() const;
    int textRoom() const;

    QDateTime m_scheduledTime;
};
