/*
 * Styles the setup sheet's buttons. Each call sets a medium-weight font at a fixed pixel size, a
 * cursor and a whole style sheet on the given button. The primary look picks its fill, pressed
 * colour and cursor from `isEnabled`; the secondary look has one fixed set. The style sheet is
 * replaced, not added to, so a later apply fully undoes an earlier one on the same button.
 */
#include "Features/BrowserSetup/Views/SetupButtonStyles.h"

#include <QFont>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

void setFont(QPushButton *button, int pixelSize)
{
    QFont font = button->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    button->setFont(font);
}

} // namespace

void PrimaryButtonStyle::apply(QPushButton *button, bool isEnabled)
{
    setFont(button, 16);
    button->setCursor(isEnabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const QString fill = isEnabled ? u"#0a84ff"_s : u"#8e8e93"_s;
    const QString pressed = isEnabled ? u"rgba(10, 132, 255, 204)"_s : u"rgba(142, 142, 147, 204)"_s;
    button->setStyleSheet(u"QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                          " padding: 12px 24px; }"
                          "QPushButton:pressed { background: %2; }"_s.arg(fill, pressed));
}

void SecondaryButtonStyle::apply(QPushButton *button)
{
    setFont(button, 14);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QPushButton { color: white; background: rgba(255, 255, 255, 26); border: none;"
                          " border-radius: 6px; padding: 8px 16px; }"
                          "QPushButton:pressed { background: rgba(255, 255, 255, 20); }"_s);
}
