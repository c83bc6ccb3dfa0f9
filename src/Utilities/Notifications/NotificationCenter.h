#pragma once

#include "KestrinShared/Models/TaskItem.h"

#include <QMetaObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <type_traits>

// The program-wide notification centre: one part of the program posts a
// named notification ("TaskCreated", "onboardingRestartRequested", ...) and
// whoever observes that name hears of it, without either knowing the other.
// Observers are called on the main thread, in the order they were added.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    struct Notification
    {
        QString name;
        QObject *object = nullptr;
        QVariantMap userInfo;

        // The user-info value under `key` when it holds a T; works for
        // records without a default constructor, which QVariant::value cannot make.
        template<typename T>
        std::optional<T> value(const QString &key) const
        {
            const auto found = userInfo.constFind(key);
            if (found == userInfo.constEnd())
                return std::nullopt;
            if (found->metaType() == QMetaType::fromType<T>())
                return *static_cast<const T *>(found->constData());
            if constexpr (std::is_default_constructible_v<T>) {
                if (found->canConvert<T>())
                    return found->value<T>();
            }
            return std::nullopt;
        }
    };

    using Handler = std::function<void(const Notification &)>;

    // The program's one centre, living on the main thread.
    static NotificationCenter &defaultCenter();

    explicit NotificationCenter(QObject *parent = nullptr);

    // Tells every observer of `name`. Posted on the centre's thread it is
    // delivered before this returns; posted on any other thread it is queued
    // to the centre's thread.
    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    // Calls `handler` for every notification named `name` (every
    // notification when `name` is empty) for as long as `context` lives, on
    // `context`'s thread. Disconnect the returned connection to stop earlier.
    QMetaObject::Connection addObserver(const QString &name, QObject *context, Handler handler);

Q_SIGNALS:
    void posted(const NotificationCenter::Notification &notification);
};

Q_DECLARE_METATYPE(NotificationCenter::Notification)
// Task records travel in the user info of task notifications.
Q_DECLARE_METATYPE(TaskItem)
