#pragma once

#include <QList>
#include <QObject>

class QWidget;

// Prints "ready" and the windows' ids on stdout once every one of them is
// exposed, that is mapped by the window manager; then nothing more.
class ReadyReporter : public QObject
{
public:
    explicit ReadyReporter(const QList<QWidget *> &windows, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool allExposed() const;

    const QList<QWidget *> m_windows;
    bool m_reported = false;
};
