#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

class AppState;
class QLabel;

// "Kestrin is cooking..." beside a pulsing chef's hat, with the time since
// the agent started working once the store knows it. The time is refreshed
// every second while the indicator is on screen and processing runs.
class LoadingSpinner : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit LoadingSpinner(AppState &store, QWidget *parent = nullptr);
    LoadingSpinner(AppState &store, Clock clock, QWidget *parent);

    // "42s" under a minute, "2m 5s" from then on (no hours).
    static QString elapsedText(double seconds);
    // "Kestrin is cooking..." or "Kestrin is cooking (12s)...".
    static QString labelText(const QString &elapsed);

    const QString &elapsedTime() const noexcept { return m_elapsedTime; }
    QString text() const;
    bool isTicking() const noexcept { return m_timer.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startTimer();
    void stopTimer();
    void tick();
    void setAnimating(bool animating);
    void drawFrame();
    void drawHat(qreal phase);
    static qreal progressAt(qint64 ms);
    static qreal bandOffsetAt(qint64 ms);
    static qreal hatPhaseAt(qint64 ms);
    static int hatSideFor(qreal phase);

    static constexpr int frameIntervalMs = 40;
    static constexpr int cycleMs = 2000;

    AppState &m_store;
    Clock m_clock;
    QTimer m_timer;
    QString m_elapsedTime;
    QLabel *m_hat = nullptr;
    class CookingLabel *m_label = nullptr;
    QTimer m_frames;
    QElapsedTimer m_animationClock;
    QHash<int, QPixmap> m_hatPixmaps; // by side
    int m_hatSide = 0;
};
