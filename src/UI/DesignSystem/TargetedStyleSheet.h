#pragma once

#include <QObject>
#include <QString>

// The program-wide style sheet, given only to the kinds of widget it styles
// (menus and scroll bars) as each is polished. A style sheet set on the
// application instead would put every widget of the program under the style
// sheet style, which keeps rules and caches for each of them.
class TargetedStyleSheet : public QObject
{
    Q_OBJECT

public:
    // Installs `sheet` for the running application; a later call replaces
    // the sheet for widgets polished from then on.
    static void install(const QString &sheet);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TargetedStyleSheet(QObject *parent);

    QString m_sheet;
};
