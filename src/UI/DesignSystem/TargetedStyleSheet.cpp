#include "UI/DesignSystem/TargetedStyleSheet.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>

namespace {

// Whether `widget` is of a kind the sheet styles.
bool isTarget(const QObject *widget)
{
    return qobject_cast<const QMenu *>(widget) || qobject_cast<const QScrollBar *>(widget);
}

} // namespace

TargetedStyleSheet::TargetedStyleSheet(QObject *parent)
    : QObject(parent)
{
}

void TargetedStyleSheet::install(const QString &sheet)
{
    static QPointer<TargetedStyleSheet> installed;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    if (!installed) {
        installed = new TargetedStyleSheet(application);
        application->installEventFilter(installed);
    }
    installed->m_sheet = sheet;
}

bool TargetedStyleSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Seen before the widget polishes itself, so the style sheet's style is
    // the one that polishes it.
    if (event->type() == QEvent::Polish && watched->isWidgetType() && isTarget(watched)) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->styleSheet().isEmpty())
            widget->setStyleSheet(m_sheet);
    }
    return false;
}
