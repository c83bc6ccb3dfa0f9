#pragma once

#include <QObject>

// The change signal of one task's entry in the store, so that a view of one
// task is told about that task alone.
class TaskEntrySignal : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};
