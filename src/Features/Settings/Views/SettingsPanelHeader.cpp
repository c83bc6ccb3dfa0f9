/*
 * Stacks a title row, a wrapping grey subtitle and a red error line that starts hidden into one
 * padded column. A trailing button, when given, sits at the right end of the title row after a
 * stretch. setErrorText shows the error line only while its text is not empty.
 */
#include "Features/Settings/Views/SettingsPanelHeader.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SettingsPanelHeader::SettingsPanelHeader(const QString &title, const QString &subtitle, QAbstractButton *trailing,
                                         QWidget *parent)
    : QWidget(parent)
    , m_error(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setStyleSheet(u"color: white; font-size: 20px; font-weight: bold;"_s);
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    // A null button is allowed; otherwise the header becomes its parent and owns it.
    if (trailing) {
        trailing->setParent(this);
        titleRow->addWidget(trailing);
    }
    column->addLayout(titleRow);

    auto *subtitleLabel = new QLabel(subtitle, this);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setStyleSheet(u"color: rgba(255, 255, 255, 0.6); font-size: 13px;"_s);
    column->addWidget(subtitleLabel);

    // Plain text, so an error message that contains markup characters shows as written.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: rgb(255, 105, 97); font-size: 12px;"_s);
    m_error->hide();
    column->addWidget(m_error);
}

void SettingsPanelHeader::setErrorText(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}
