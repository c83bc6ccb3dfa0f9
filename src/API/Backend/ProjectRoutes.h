#pragma once

#include "API/Backend/BackendRoutes.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/ProjectMember.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The routes for the user's projects and their members: GET and POST
// "/projects", PATCH and DELETE "/projects/<id>", GET and POST
// "/projects/<id>/members". Holds no state.
class ProjectRoutes : public BackendRoutes
{
public:
    ProjectRoutes() = delete;

    // GET "/projects". The shell's periodic refresh sends it once, with the
    // signed-in account's token required.
    static QCoro::Task<QList<Project>> fetchProjects(RequestPolicy policy = RequestPolicy::retrying());

    // POST "/projects" with the name and "is_shareable" true; sent once.
    static QCoro::Task<Project> createProject(QString name, RequestPolicy policy = RequestPolicy::oneAttempt());

    // Sends only the fields given; an empty text counts as given. With
    // neither, fails with BackendError::invalidResponse before any request.
    static QCoro::Task<Project> updateProject(QString projectId, std::optional<QString> name,
                                              std::optional<QString> description);

    static QCoro::Task<> deleteProject(QString projectId);

    static QCoro::Task<QList<ProjectMember>> fetchProjectMembers(QString projectId);

    // Returns at once; the completion later gets success or the error, exactly once.
    static void addProjectMember(QString projectId, QString email, QString role,
                                 BackendCompletion<std::monostate> completion);
};
