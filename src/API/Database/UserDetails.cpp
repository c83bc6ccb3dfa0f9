#include "API/Database/UserDetails.h"

#include "KestrinShared/Models/User.h"

UserDetails UserDetails::fromUser(const User &user)
{
    return UserDetails{user.name(), user.username(), user.bio(), user.website(), user.avatarUrl()};
}
