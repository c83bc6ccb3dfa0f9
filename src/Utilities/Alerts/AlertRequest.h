#pragma once

#include <QString>
#include <QStringList>

// A modal alert a service wants the user to answer: its look, its texts and
// its buttons, the first being the default one.
struct AlertRequest
{
    enum class Style { Informational, Warning, Critical };

    Style style = Style::Warning;
    QString title;
    QString message;
    QStringList buttons;
};
