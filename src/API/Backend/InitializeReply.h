#pragma once

#include <QtGlobal>

#include <optional>

// What the backend reports having set up for a new account (POST
// "/users/initialize"); the account is ready whatever the body says.
struct InitializeReply
{
    // The status it was taken with (200 to 299).
    int status = 0;
    // Whether the body was JSON at all.
    bool isJson = false;
    // The default projects created: the length of the reply's "projects"
    // list when it is a list of objects; nothing when there is no such list.
    std::optional<qsizetype> createdProjects;
};
