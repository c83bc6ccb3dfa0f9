#pragma once

#include <QStringList>

class QWidget;

// Reads a shown window's layout for what a user would see cut or squashed,
// and says where: each fault names the widget's object path and its text.
//  - a label, field or button reaches outside an enclosing widget (other
//    than a scroll area that can scroll to it) or outside the screen's
//    available geometry;
//  - a label's or button's text needs more room than it has and shows no
//    ellipsis (a word-wrapped label: more height than it has);
//  - a field (line edit, combo box, spin box, text box) is lower than its
//    font and frame need.
namespace LayoutAudit {

QStringList faults(const QWidget *window);

} // namespace LayoutAudit
