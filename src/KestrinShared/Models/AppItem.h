#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A connectable outside app as the backend lists it, with whether the
// signed-in user has connected it. The accessors carry the backend's key
// names. Apps are identified, and compared, by `app_id` alone.
class AppItem
{
public:
    AppItem(QString app_id, QString app_name, QString display_name, bool is_connected,
            std::optional<QString> icon_url);

    const QString &id() const noexcept { return m_app_id; }

    const QString &app_id() const noexcept { return m_app_id; }
    const QString &app_name() const noexcept { return m_app_name; }
    const QString &display_name() const noexcept { return m_display_name; }
    const std::optional<QString> &icon_url() const noexcept { return m_icon_url; }
    bool is_connected() const noexcept { return m_is_connected; }

    bool operator==(const AppItem &other) const { return m_app_id == other.m_app_id; }

    static AppItem fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

private:
    QString m_app_id;
    QString m_app_name;
    QString m_display_name;
    std::optional<QString> m_icon_url;
    bool m_is_connected;
};
