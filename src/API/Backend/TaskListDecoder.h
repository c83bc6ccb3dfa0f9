#pragma once

#include "API/Backend/BackendTasksResponse.h"

#include <QByteArray>

// Decodes a task list reply a slice of tasks at a time: only one slice's
// parsed document lives at once, and its freed memory is reused by the next
// slice, so a long list leaves behind little more than the tasks it keeps.
// Texts that many tasks repeat (owner, project, category, source) are held
// once. Gives what the whole-document decoder gives, errors included.
// Touches nothing but its argument, so a worker thread may run it.
class TaskListDecoder
{
public:
    static constexpr qsizetype kSliceTasks = 250;

    // Throws DecodingError as JsonDocumentReader would.
    static BackendTasksResponse decode(const QByteArray &body);
};
