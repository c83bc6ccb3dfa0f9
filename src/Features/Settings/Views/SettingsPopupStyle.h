#pragma once

#include <QString>

class QLabel;
class QWidget;

// The looks the settings popup's tabs and frame share.
namespace SettingsPopupStyle {

// "rgba(...)" of a colour, for style sheets.
QString rgba(int red, int green, int blue, qreal alpha);
// The thin rose outline of the popup's controls.
QString controlBorder();
// A section label: 14 medium, white 70 %.
QLabel *sectionLabel(const QString &text, QWidget *parent);
// A 1-high line in white 10 %.
QWidget *divider(QWidget *parent);

} // namespace SettingsPopupStyle
