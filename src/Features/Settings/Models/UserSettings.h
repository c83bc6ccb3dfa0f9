#pragma once

#include <QObject>
#include <QString>

#include <optional>

struct UserDetails;

// The profile values a settings screen shows and edits. Each screen makes
// its own and fills it from the backend; nothing stores it on the device.
//
// A value the user edited is never overwritten by a profile that arrives
// later: `fillUntouched` fills only the fields nobody typed into yet, so a
// slow load cannot take back what the user has typed. Used on the main thread.
class UserSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString bio READ bio WRITE setBio NOTIFY bioChanged)
    Q_PROPERTY(QString website READ website WRITE setWebsite NOTIFY websiteChanged)
    Q_PROPERTY(std::optional<QString> avatarUrl READ avatarUrl WRITE setAvatarUrl NOTIFY avatarUrlChanged)

public:
    enum class Field { name, username, bio, website };

    explicit UserSettings(QObject *parent = nullptr);

    QString name() const { return m_name; }
    QString username() const { return m_username; }
    QString bio() const { return m_bio; }
    QString website() const { return m_website; }
    std::optional<QString> avatarUrl() const { return m_avatarUrl; }
    QString value(Field field) const;

    // The user's edits: each marks its field as edited.
    void setName(const QString &name) { edit(Field::name, name); }
    void setUsername(const QString &username) { edit(Field::username, username); }
    void setBio(const QString &bio) { edit(Field::bio, bio); }
    void setWebsite(const QString &website) { edit(Field::website, website); }
    void edit(Field field, const QString &value);

    // Puts a value back (Cancel, a refused blank name): the field counts as
    // untouched again, so a later load may fill it.
    void revert(Field field, const QString &value);

    // Whether the user changed the field since this object was made or the
    // field was last reverted.
    bool isEdited(Field field) const;

    // A loaded profile: each of `fields` the user has not edited takes the
    // loaded value (absent: empty); the avatar address is always taken.
    void fillUntouched(const UserDetails &details, std::initializer_list<Field> fields);

    void setAvatarUrl(const std::optional<QString> &avatarUrl);

    // A new picture was stored at `avatarUrl` (the address itself never
    // changes: one object per user), so views fetch it again past any cache.
    // One change signal for both. Counts the replacements made here.
    int avatarRevision() const { return m_avatarRevision; }
    void noteAvatarReplaced(const QString &avatarUrl);

Q_SIGNALS:
    void nameChanged();
    void usernameChanged();
    void bioChanged();
    void websiteChanged();
    void avatarUrlChanged();

private:
    void store(Field field, const QString &value);
    static unsigned bit(Field field) { return 1u << unsigned(field); }

    QString m_name;
    QString m_username;
    QString m_bio;
    QString m_website;
    std::optional<QString> m_avatarUrl;
    int m_avatarRevision = 0;
    unsigned m_edited = 0;
};
