/*
 * Holds the four profile text fields and the avatar address, with one bit per field in m_edited
 * recording what the user changed. edit sets the bit and revert clears it. Both write through
 * store, which emits a field's signal only when its value differs. fillUntouched checks the bits,
 * so a loaded profile fills only fields nobody typed into.
 */
#include "Features/Settings/Models/UserSettings.h"

#include "API/Database/UserDetails.h"

UserSettings::UserSettings(QObject *parent)
    : QObject(parent)
{
}

QString UserSettings::value(Field field) const
{
    switch (field) {
    case Field::name: return m_name;
    case Field::username: return m_username;
    case Field::bio: return m_bio;
    case Field::website: return m_website;
    }
    return QString();
}

void UserSettings::edit(Field field, const QString &value)
{
    // An edit equal to the shown value does not count, so setting a property to its own value
    // leaves the field untouched.
    if (value == this->value(field))
        return;
    // Example: bio is the third field, so an edit of it sets bit 1 << 2, which is 4; revert(bio)
    // clears that bit again.
    m_edited |= bit(field);
    store(field, value);
}

void UserSettings::revert(Field field, const QString &value)
{
    m_edited &= ~bit(field);
    store(field, value);
}

bool UserSettings::isEdited(Field field) const
{
    return (m_edited & bit(field)) != 0;
}

void UserSettings::fillUntouched(const UserDetails &details, std::initializer_list<Field> fields)
{
    for (const Field field : fields) {
        if (isEdited(field))
            continue;
        std::optional<QString> loaded;
        switch (field) {
        case Field::name: loaded = details.name; break;
        case Field::username: loaded = details.username; break;
        case Field::bio: loaded = details.bio; break;
        case Field::website: loaded = details.website; break;
        }
        // An absent loaded value empties the field rather than keeping the old text.
        store(field, loaded.value_or(QString()));
    }
    // The avatar is taken even when every listed field was edited.
    setAvatarUrl(details.avatarUrl);
}

void UserSettings::setAvatarUrl(const std::optional<QString> &avatarUrl)
{
    if (avatarUrl == m_avatarUrl)
        return;
    m_avatarUrl = avatarUrl;
    Q_EMIT avatarUrlChanged();
}

void UserSettings::noteAvatarReplaced(const QString &avatarUrl)
{
    m_avatarUrl = avatarUrl;
    // Emits even when the address is the same, since the picture behind it is new; the bumped
    // revision gives views a new value to fetch by.
    ++m_avatarRevision;
    Q_EMIT avatarUrlChanged();
}

void UserSettings::store(Field field, const QString &value)
{
    switch (field) {
    case Field::name:
        if (m_name == value)
            return;
        m_name = value;
        Q_EMIT nameChanged();
        return;
    case Field::username:
        if (m_username == value)
            return;
        m_username = value;
        Q_EMIT usernameChanged();
        return;
    case Field::bio:
        if (m_bio == value)
            return;
        m_bio = value;
        Q_EMIT bioChanged();
        return;
    case Field::website:
        if (m_website == value)
            return;
        m_website = value;
        Q_EMIT websiteChanged();
        return;
    }
}
