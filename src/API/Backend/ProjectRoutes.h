#pragma once

#include "API/Backend/BackendRoutes.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/ProjectMember.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The routes for the user's projects and their members. Only groups static
// operations under its own name; holds no state.
class ProjectRoutes : public BackendRoutes
{
public:
    ProjectRoutes() = delete;

    static QCoro::Task<QList<Project>> fetchProjects();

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
