/*
 * Decodes a task-list reply without one parse of the whole body. A byte scanner finds the "tasks"
 * array in the top-level object and cuts its elements into slices of up to kSliceTasks, each
 * decoded as its own small array. The rest of the reply is checked by decoding it with an empty
 * list in place of the array. Repeated texts are interned so that tasks share one copy. If the
 * scan finds no layout or any decode throws DecodingError, the whole body goes through the
 * ordinary decoder, whose error reaches the caller.
 */
#include "API/Backend/TaskListDecoder.h"

#include "KestrinShared/Json/JsonDocumentReader.h"

#include <QSet>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One copy of each text that many tasks repeat, instead of one per task.
class SharedTexts
{
public:
    std::optional<QString> shared(const std::optional<QString> &text)
    {
        if (!text)
            return std::nullopt;
        // When an equal text is already held, QSet::insert yields that stored copy, so later tasks
        // share its implicitly shared data.
        return *m_texts.insert(*text);
    }
    QString shared(const QString &text) { return *m_texts.insert(text); }

private:
    QSet<QString> m_texts;
};

// Rebuilds the task with user id, category, project id and source swapped for shared copies; every
// other field passes through unchanged.
TaskItem withSharedTexts(SharedTexts &texts, const TaskItem &task)
{
    return TaskItem(task.taskId(), texts.shared(task.userId()), task.title(), task.description(), task.createdAt(),
                    task.status(), texts.shared(task.category()), task.subtasks(), task.isGeneratingSubtasks(),
                    task.chatId(), task.scheduledTime(), texts.shared(task.projectId()), texts.shared(task.source()));
}

// Where the task array sits in a reply, found by scanning its text without
// parsing it. Only a well-formed reply yields one; anything else goes to the
// whole-document decoder, which reports it.
struct TaskArrayLayout
{
    qsizetype arrayStart = 0; // at '['
    qsizetype arrayEnd = 0;   // just past ']'
    std::vector<std::pair<qsizetype, qsizetype>> slices; // [from, to) of whole elements
    qsizetype count = 0;
};

class JsonScanner
{
public:
    explicit JsonScanner(const QByteArray &text)
        : m_data(text.constData())
        , m_size(text.size())
    {
    }

    qsizetype skipSpace(qsizetype at) const
    {
        while (at < m_size && (m_data[at] == ' ' || m_data[at] == '\n' || m_data[at] == '\r' || m_data[at] == '\t'))
            ++at;
        return at;
    }

    // Reading past the end gives '\0', which no check accepts, so callers may probe without bounds
    // tests.
    char at(qsizetype index) const { return index < m_size ? m_data[index] : '\0'; }
    qsizetype size() const { return m_size; }

    // Just past the value that starts at `from`, or -1.
    qsizetype valueEnd(qsizetype from) const
    {
        if (from >= m_size)
            return -1;
        const char first = m_data[from];
        if (first == '"')
            return stringEnd(from);
        if (first == '{' || first == '[') {
            int depth = 0;
            for (qsizetype i = from; i < m_size; ++i) {
                const char c = m_data[i];
                if (c == '"') {
                    i = stringEnd(i);
                    if (i < 0)
                        return -1;
                    // Step back one because the loop's ++i follows. For `{"a":1}` from 0: the
                    // quote at 1 ends at 4, i becomes 3 then 4, and the '}' at 6 returns 7.
                    --i;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0)
                        return i + 1;
                }
            }
            return -1;
        }
        qsizetype i = from;
        // Numbers and literals end at the first delimiter and are not checked here. For example,
        // "true," from 0 ends at 4; an empty run gives -1.
        while (i < m_size && !QByteArrayView(",]} \n\r\t").contains(m_data[i]))
            ++i;
        return i > from ? i : -1;
    }

private:
    qsizetype stringEnd(qsizetype from) const
    {
        for (qsizetype i = from + 1; i < m_size; ++i) {
            // A backslash skips the next byte, so an escaped quote does not end the string.
            if (m_data[i] == '\\')
                ++i;
            else if (m_data[i] == '"')
                return i + 1;
        }
        return -1;
    }

    const char *m_data;
    qsizetype m_size;
};

std::optional<TaskArrayLayout> findTaskArray(const QByteArray &body)
{
    const JsonScanner scan(body);
    qsizetype i = scan.skipSpace(0);
    if (scan.at(i) != '{')
        return std::nullopt;
    std::optional<TaskArrayLayout> layout;
    i = scan.skipSpace(i + 1);
    // An empty object has no tasks; the whole-document decoder handles it.
    if (scan.at(i) == '}')
        return std::nullopt;
    for (;;) {
        if (scan.at(i) != '"')
            return std::nullopt;
        const qsizetype keyEnd = scan.valueEnd(i);
        if (keyEnd < 0)
            return std::nullopt;
        const QByteArrayView key(body.constData() + i, keyEnd - i);
        i = scan.skipSpace(keyEnd);
        if (scan.at(i) != ':')
            return std::nullopt;
        const qsizetype valueStart = scan.skipSpace(i + 1);
        const qsizetype valueEnd = scan.valueEnd(valueStart);
        if (valueEnd < 0)
            return std::nullopt;
        // Raw bytes, quotes included: a key spelled with escapes does not match, so the reply
        // takes the fallback.
        if (key == "\"tasks\""_ba) {
            // A second "tasks" key, or one that is not an array, sends the reply to the fallback.
            if (layout || scan.at(valueStart) != '[')
                return std::nullopt;
            layout.emplace();
            layout->arrayStart = valueStart;
            layout->arrayEnd = valueEnd;
        }
        i = scan.skipSpace(valueEnd);
        if (scan.at(i) == '}')
            break;
        if (scan.at(i) != ',')
            return std::nullopt;
        i = scan.skipSpace(i + 1);
    }
    // `i` sits on the closing '}'; only whitespace may follow it.
    if (!layout || scan.skipSpace(i + 1) != scan.size())
        return std::nullopt;

    // The array's elements, a slice of them at a time.
    qsizetype element = scan.skipSpace(layout->arrayStart + 1);
    // An empty array gives count 0 and no slices.
    if (scan.at(element) == ']')
        return layout;
    qsizetype sliceStart = element;
    qsizetype inSlice = 0;
    for (;;) {
        const qsizetype end = scan.valueEnd(element);
        if (end < 0)
            return std::nullopt;
        const qsizetype next = scan.skipSpace(end);
        const bool last = scan.at(next) == ']';
        if (!last && scan.at(next) != ',')
            return std::nullopt;
        ++layout->count;
        // A slice runs from its first element's start to its last element's end, commas included,
        // so wrapping it in brackets gives a valid array. If kSliceTasks were 2, three elements
        // would give two slices: elements 1–2 and element 3.
        if (++inSlice == TaskListDecoder::kSliceTasks || last) {
            layout->slices.emplace_back(sliceStart, end);
            inSlice = 0;
            sliceStart = scan.skipSpace(next + 1);
        }
        if (last)
            return layout;
        element = scan.skipSpace(next + 1);
    }
}

} // namespace

BackendTasksResponse TaskListDecoder::decode(const QByteArray &body)
{
    const std::optional<TaskArrayLayout> layout = findTaskArray(body);
    if (layout) {
        try {
            // The reply with an empty list checks everything around the tasks.
            QByteArray around = body.left(layout->arrayStart);
            around += "[]";
            around += QByteArrayView(body).sliced(layout->arrayEnd);
            JsonDocumentReader::decode<BackendTasksResponse>(around);

            SharedTexts texts;
            QList<TaskItem> tasks;
            tasks.reserve(layout->count);
            for (const auto &[from, to] : layout->slices) {
                QByteArray slice;
                // Two extra bytes for the brackets added around the slice.
                slice.reserve(to - from + 2);
                slice += '[';
                slice += QByteArrayView(body).sliced(from, to - from);
                slice += ']';
                const QList<TaskItem> decoded = JsonDocumentReader::decodeList<TaskItem>(slice);
                for (const TaskItem &task : decoded)
                    tasks.append(withSharedTexts(texts, task));
            }
            return BackendTasksResponse(std::move(tasks));
        } catch (const DecodingError &) {
            // The whole-document decoder says what is wrong, in its own words.
        }
    }
    // Fallback. A DecodingError thrown here propagates to the caller.
    const BackendTasksResponse sent = JsonDocumentReader::decode<BackendTasksResponse>(body);
    SharedTexts texts;
    QList<TaskItem> tasks;
    // Interned here as well, so both paths return tasks with the same sharing.
    tasks.reserve(sent.tasks().size());
    for (const TaskItem &task : sent.tasks())
        tasks.append(withSharedTexts(texts, task));
    return BackendTasksResponse(std::move(tasks));
}
