/*
 * Style helpers that the settings popup's tabs and frame share: a CSS rgba() formatter, the
 * control border made from the theme's rose colour, and factories for section labels and dividers.
 */
#include "Features/Settings/Views/SettingsPopupStyle.h"

#include "UI/DesignSystem/KestrinTheme.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace SettingsPopupStyle {

QString rgba(int red, int green, int blue, qreal alpha)
{
    // Example: rgba(255, 255, 255, 0.5) returns "rgba(255, 255, 255, 0.5)"; alpha uses arg's
    // default number format.
    return u"rgba(%1, %2, %3, %4)"_s.arg(red).arg(green).arg(blue).arg(alpha);
}

QString controlBorder()
{
    const QColor &rose = KestrinTheme::kestrinRoseQuinary();
    // The theme colour's own alpha goes into the border, so the outline is as translucent as the
    // colour.
    return u"1px solid "_s + rgba(rose.red(), rose.green(), rose.blue(), rose.alphaF());
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(u"color: rgba(255, 255, 255, 0.7); font-size: 14px; font-weight: 500;"_s);
    return label;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(u"background: rgba(255, 255, 255, 0.1);"_s);
    return line;
}

} // namespace SettingsPopupStyle
