#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A meeting's ".pending.json" read as any program could have left it: the
// file is read only up to maxFileBytes; "pending" keeps the steps this
// program sends, each once, in the order they are sent; "attempts" keeps a
// whole count from 1 to the cap for those steps only. The rest (the
// account, the context, the completion report) stays as it came.
class PendingUploadList
{
public:
    // Far above any list the program writes (a few hundred bytes).
    static constexpr qint64 maxFileBytes = qint64(1) << 20;

    struct Read
    {
        // Nothing when the file is missing, too large or no list.
        std::optional<QJsonObject> list;
        // Over maxFileBytes: not read, left as it is.
        bool tooLarge = false;
        // There, but not a list (damaged, or no JSON object).
        bool damaged = false;
        // Names taken out of "pending": unknown, repeated or no text.
        int droppedNames = 0;
    };

    // The steps a meeting's uploads take, in the order they are sent.
    static const QStringList &steps();

    static Read read(const QString &folder);
    static Read fromJson(const QByteArray &json);
    // `list` with "pending" and "attempts" as described above.
    static QJsonObject cleaned(QJsonObject list, int *droppedNames = nullptr);
    // The failed attempts counted for `step`, 0 up to the cap.
    static int attemptsAt(const QJsonObject &list, const QString &step);
};
