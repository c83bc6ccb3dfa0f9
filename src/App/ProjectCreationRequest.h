#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class Project;
class SupabaseService;

// Creates a project for the sidebar through ProjectRoutes::createProject
// (one attempt, 60 s, the account's token required) and words its failures
// for the sidebar. Never instantiated.
class ProjectCreationRequest
{
public:
    ProjectCreationRequest() = delete;

    static constexpr int timeoutSeconds = 60;

    // The created project. Throws DomainError ("Not authenticated",
    // "Invalid URL", "Failed to create project" for a status other than 200
    // and 201),
    // or the request core's BackendError for a transfer or decoding failure.
    static QCoro::Task<Project> send(SupabaseService &account, QString name);
};
