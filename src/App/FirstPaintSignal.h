#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Tells once that a window has been painted for the first time: painted() is
// emitted on the turn of the event loop after that paint pass, when its
// pixels have been flushed. The one the program's main window uses is
// shared (ofMainWindow()), so that whoever waits for the first paint hears of
// it from one source, in the order they connected.
class FirstPaintSignal : public QObject
{
    Q_OBJECT

public:
    // Watches `window`'s widgets; without a window, those of whichever
    // QMainWindow is painted first.
    explicit FirstPaintSignal(QWidget *window = nullptr, QObject *parent = nullptr);
    ~FirstPaintSignal() override;

    // The application's: the first painted QMainWindow. Made on first use,
    // owned by the application object.
    static FirstPaintSignal &ofMainWindow();

    bool hasFired() const { return m_fired; }

Q_SIGNALS:
    void painted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fire();
    void stopWatching();

    QPointer<QWidget> m_window;
    const bool m_anyMainWindow;
    bool m_watching = false;
    bool m_pending = false;
    bool m_fired = false;
};
