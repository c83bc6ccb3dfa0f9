#pragma once

#include "Foundation/System/OneShotTimer.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QPushButton;

// The meeting-detected popup's card: a dismiss button, the product name
// over "Meeting detected", a Record button, and a bar along the bottom that
// empties over the popup's life. Names no meeting and no application.
class CustomNotificationView : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds totalDuration{15000};
    static constexpr std::chrono::milliseconds progressStep{100};

    // `onAction` gets true for Record, false for dismiss.
    CustomNotificationView(std::function<void(bool)> onAction, const OneShotTimerFactory &timers,
                           QWidget *parent = nullptr);

    // The part of the bar still filled, 1 to 0.
    double timeRemaining() const { return m_timeRemaining; }
    QPushButton *recordButton() const { return m_record; }
    QPushButton *dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void tick();

    std::function<void(bool)> m_onAction;
    const std::unique_ptr<OneShotTimer> m_progress;
    QPushButton *m_record = nullptr;
    QPushButton *m_dismiss = nullptr;
    double m_timeRemaining = 1.0;
    bool m_progressStarted = false;
};
