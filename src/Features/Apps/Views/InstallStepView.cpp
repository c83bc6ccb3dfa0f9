/*
 * Builds one numbered step of an install guide as a row. On the left is a 28 by 28 badge holding
 * the number, kept at the top. On the right is a column with the title, a word-wrapped description
 * and, when given, the caller's widget aligned left.
 */
#include "Features/Apps/Views/InstallStepView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

InstallStepView::InstallStepView(const QString &number, const QString &title, const QString &description,
                                 QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("InstallStepView"));
    auto *badge = new QLabel(number, this);
    badge->setObjectName(QStringLiteral("installStepNumber"));
    // The style sheet's border radius of 14 is half this fixed size, so the badge draws as a
    // circle.
    badge->setFixedSize(28, 28);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"
                                        " background: rgba(255,255,255,0.08); border-radius: 14px;"));

    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("installStepTitle"));
    titleLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
    auto *descriptionLabel = new QLabel(description, this);
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.9); font-size: 13px;"));

    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(titleLabel);
    column->addWidget(descriptionLabel);
    // A null content adds nothing, and the step shows only its title and description.
    if (content)
        column->addWidget(content, 0, Qt::AlignLeft);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(16);
    row->addWidget(badge, 0, Qt::AlignTop);
    // Stretch 1 gives the column all the width the badge leaves, so the description wraps at the
    // step's right edge.
    row->addLayout(column, 1);
}
