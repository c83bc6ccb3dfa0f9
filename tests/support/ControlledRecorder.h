#pragma once

#include "ActivityTracking/ActivityTrackingCoordinator.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>

// A continuous recorder the test answers for, to hand to an activity
// coordinator: it records when a start succeeds, and its starts can be held
// until the test lets them end. Outlive the coordinator that uses it.
class ControlledRecorder
{
public:
    bool recording = false;
    bool startSucceeds = true;
    int starts = 0;
    int stops = 0;

    ActivityTrackingCoordinator::RecorderHandle handle()
    {
        return {[this] { return recording; }, [this] { return start(); }, [this] { return stop(); }};
    }

    // Starts from now on wait for release().
    void hold()
    {
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
    void release()
    {
        if (m_gate)
            m_gate->finish();
        m_gate.reset();
    }

private:
    QCoro::Task<bool> start()
    {
        ++starts;
        if (m_gate) {
            QFuture<void> released = m_gate->future();
            co_await std::move(released);
        }
        recording = startSucceeds;
        co_return startSucceeds;
    }
    QCoro::Task<> stop()
    {
        ++stops;
        recording = false;
        co_return;
    }

    std::shared_ptr<QPromise<void>> m_gate;
};
