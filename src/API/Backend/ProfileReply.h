#pragma once

#include "API/Backend/BackendUserResponse.h"

#include <QString>

#include <optional>

// The reply to GET "/users/profile", decoded whatever its status: the reply's
// own "success" flag says whether there is a profile, and each reader judges
// the status it cares about (the account service a 404, the onboarding step
// anything but 200).
struct ProfileReply
{
    // The HTTP status; 0 for a reply that came from no HTTP server.
    int status = 0;
    BackendUserResponse reply;
    // The body of a reply outside 200 to 299, when it reads as UTF-8 text.
    std::optional<QString> refusalText;
};
