/*
 * Builds a labelled field: a small caption, then either an editable line edit or a read-only
 * label, then a one-pixel underline and an optional footer below. text() and setText() go to
 * whichever of the two was made, and only the editable kind forwards textEdited.
 */
#include "Features/Onboarding/Views/UnderlinedTextField.h"

#include "Features/Onboarding/Views/OnboardingFonts.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

UnderlinedTextField::UnderlinedTextField(const QString &label, bool isEditable, QWidget *footer, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *title = new QLabel(label, this);
    title->setFont(OnboardingFonts::system(14, QFont::Medium));
    title->setStyleSheet(u"color: rgba(255, 255, 255, 153); background: transparent;"_s);
    column->addWidget(title);

    auto *field = new QVBoxLayout;
    field->setSpacing(0);
    if (isEditable) {
        m_edit = new QLineEdit(this);
        m_edit->setObjectName(label);
        m_edit->setFont(OnboardingFonts::system(16));
        m_edit->setFrame(false);
        m_edit->setStyleSheet(u"QLineEdit { color: white; background: transparent; border: none;"
                              " padding: 8px 0px; selection-background-color: rgba(255, 255, 255, 77); }"_s);
        m_edit->setAccessibleName(label);
        // Never lower than its text and padding, however short the screen.
        m_edit->ensurePolished();
        // The style sheet's padding counts only once the edit is polished, so the minimum comes
        // from the polished size hint.
        m_edit->setMinimumHeight(m_edit->sizeHint().height());
        connect(m_edit, &QLineEdit::textEdited, this, &UnderlinedTextField::textEdited);
        field->addWidget(m_edit);
    } else {
        m_value = new QLabel(this);
        m_value->setObjectName(label);
        // Values from the account are shown as they are, never as markup.
        m_value->setTextFormat(Qt::PlainText);
        m_value->setFont(OnboardingFonts::system(16));
        m_value->setStyleSheet(u"color: rgba(255, 255, 255, 179); background: transparent; padding: 8px 0px;"_s);
        // The style sheet's 8 pixels of padding above and below make the 16 added to the font's
        // height.
        m_value->setMinimumHeight(m_value->fontMetrics().height() + 16);
        m_value->setAccessibleName(label);
        field->addWidget(m_value);
    }
    auto *underline = new QWidget(this);
    underline->setFixedHeight(1);
    underline->setStyleSheet(u"background: rgba(255, 255, 255, 77);"_s);
    field->addWidget(underline);
    column->addLayout(field);

    if (footer) {
        // Reparented, so the field owns the footer and it goes when the field does.
        footer->setParent(this);
        column->addWidget(footer);
    }
}

QString UnderlinedTextField::text() const
{
    // Exactly one of m_edit and m_value is set, chosen by isEditable at construction.
    return m_edit ? m_edit->text() : m_value->text();
}

void UnderlinedTextField::setText(const QString &text)
{
    if (m_edit) {
        // Skipped when equal, so writing back the same text leaves the cursor where the user put
        // it.
        if (m_edit->text() != text)
            m_edit->setText(text);
    } else {
        m_value->setText(text);
    }
}
