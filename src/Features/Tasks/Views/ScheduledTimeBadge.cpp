/*
 * Paints a small rounded badge with a clock icon and the scheduled time worded relative to now.
 * Because that wording follows the clock, the text is formatted anew on each paint and resize
 * rather than stored. formatScheduledTime picks the wording, shownText cuts it to the room left
 * after the insets, icon and spacing, and describe keeps the accessible name and tool tip matching
 * what is painted.
 */
#include "Features/Tasks/Views/ScheduledTimeBadge.h"

#include "UI/DesignSystem/SymbolIcon.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

// Layout sizes in pixels.
constexpr int iconSize = 10;
constexpr int spacing = 4;
constexpr int horizontalInset = 6;
constexpr int verticalInset = 3;

QDate startOfWeek(const QDate &date, Qt::DayOfWeek firstDay)
{
    // Days back to the week's first day; adding 7 keeps the left operand non-negative. Example:
    // Wednesday (3) with Monday first (1) gives (3 - 1 + 7) % 7 = 2, back to Monday; with Sunday
    // first (7) it gives 3, back to Sunday.
    return date.addDays(-((date.dayOfWeek() - int(firstDay) + 7) % 7));
}

// The locale's short time, never with seconds (the C locale's short form has them).
QString shortTime(const QLocale &locale, const QTime &time)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Example: "HH:mm:ss" becomes "HH:mm".
    format.remove(u":ss"_s);
    return locale.toString(time, format);
}

} // namespace

ScheduledTimeBadge::ScheduledTimeBadge(const QDateTime &scheduledTime, QWidget *parent)
    : QWidget(parent)
    , m_scheduledTime(scheduledTime)
{
    setObjectName(u"ScheduledTimeBadge"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    describe(text());
}

void ScheduledTimeBadge::describe(const QString &whole)
{
    // The text follows the clock ("Tomorrow 9:00" reads "9:00" the next
    // day): what is painted is what a screen reader and the tool tip say.
    const QString name = u"Scheduled %1"_s.arg(whole);
    // Both are set only on change, because describe runs on every paint.
    if (accessibleName() != name)
        setAccessibleName(name);
    // The tool tip is empty when the whole text fits.
    const QString tip = shownText() == whole ? QString() : whole;
    if (toolTip() != tip)
        setToolTip(tip);
}

QString ScheduledTimeBadge::formatScheduledTime(const QDateTime &date, const QDateTime &now, const QLocale &locale,
                                                const QTimeZone &zone)
{
    // Both moments are taken into the same zone, so today and tomorrow are that zone's calendar
    // days.
    const QDateTime local = date.toTimeZone(zone);
    const QDate day = local.date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return shortTime(locale, local.time());
    if (day == today.addDays(1))
        return u"Tomorrow "_s + shortTime(locale, local.time());
    const Qt::DayOfWeek firstDay = locale.firstDayOfWeek();
    // Earlier days of the same week, yesterday included, also get the weekday form. Example with
    // Monday first and today Wednesday: a Friday date reads like "Fri 9:00 AM", the next Monday
    // falls to the month form.
    if (startOfWeek(day, firstDay) == startOfWeek(today, firstDay))
        return locale.toString(local, u"ddd h:mm AP"_s);
    return locale.toString(local, u"MMM d, h:mm AP"_s);
}

QString ScheduledTimeBadge::formatScheduledTime(const QDateTime &date)
{
    // Uses the current time, system locale and system time zone.
    return formatScheduledTime(date, QDateTime::currentDateTime(), QLocale::system(), QTimeZone::systemTimeZone());
}

QString ScheduledTimeBadge::text() const
{
    return formatScheduledTime(m_scheduledTime);
}

QFont ScheduledTimeBadge::textFont() const
{
    QFont font = this->font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    return font;
}

QSize ScheduledTimeBadge::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    // Example: text 50 px wide gives 12 + 10 + 4 + 50 = 76 px.
    const int width = horizontalInset * 2 + iconSize + spacing + metrics.horizontalAdvance(text());
    const int height = verticalInset * 2 + std::max(iconSize, metrics.height());
    return {width, height};
}

QSize ScheduledTimeBadge::minimumSizeHint() const
{
    const int least = horizontalInset * 2 + iconSize + spacing + QFontMetrics(textFont()).horizontalAdvance(u"Ab…"_s);
    // Squeezed, the badge keeps its icon and a few letters; taking the minimum keeps a short text
    // from asking for more than its whole width.
    return {std::min(least, sizeHint().width()), sizeHint().height()};
}

int ScheduledTimeBadge::textRoom() const
{
    // Goes negative in a very narrow badge; shownText clamps it to 0.
    return width() - horizontalInset * 2 - iconSize - spacing;
}

QString ScheduledTimeBadge::shownText() const
{
    const QFontMetrics metrics(textFont());
    const QString whole = text();
    if (metrics.horizontalAdvance(whole) <= textRoom())
        return whole;
    return metrics.elidedText(whole, Qt::ElideRight, std::max(0, textRoom()));
}

void ScheduledTimeBadge::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can change the elision, and with it the tool tip.
    describe(text());
}

void ScheduledTimeBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px stroke inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 4, 4);
    painter.fillPath(shape, QColor(255, 255, 255, int(0.05 * 255)));
    painter.setPen(QPen(QColor(255, 255, 255, int(0.10 * 255)), 1));
    painter.drawPath(shape);

    const QColor ink(255, 255, 255, int(0.6 * 255));
    const QPixmap clock = SymbolIcon::pixmap(u"clock.fill"_s, ink, iconSize, devicePixelRatioF());
    const int iconTop = (height() - iconSize) / 2;
    if (!clock.isNull())
        painter.drawPixmap(horizontalInset, iconTop, clock);
    else
        painter.drawEllipse(QRectF(horizontalInset, iconTop, iconSize, iconSize).adjusted(1, 1, -1, -1));
    painter.setFont(textFont());
    painter.setPen(ink);
    describe(text());
    painter.drawText(QRect(horizontalInset + iconSize + spacing, 0, textRoom(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     shownText());
}
