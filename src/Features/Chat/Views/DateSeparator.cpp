/*
 * Builds a fixed day label: the text is formatted once from the date at construction and centred
 * between two stretches, with 8 pixels above and below.
 */
#include "Features/Chat/Views/DateSeparator.h"

#include "Features/Chat/DateUtils.h"

#include <QHBoxLayout>
#include <QLabel>

DateSeparator::DateSeparator(const QDateTime &date, QWidget *parent)
    : QWidget(parent)
    , m_date(date)
    , m_label(new QLabel(DateUtils::formatDateSeparator(date), this))
{
    setObjectName(QStringLiteral("DateSeparator"));
    // Plain text, so the formatted date is never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    QFont font = m_label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 153); background: transparent;"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->addStretch();
    row->addWidget(m_label);
    row->addStretch();
}

// Reads the text back from the label, so it matches what was formatted at construction.
QString DateSeparator::text() const
{
    return m_label->text();
}
