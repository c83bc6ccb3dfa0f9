#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class Project;
class SupabaseService;

// Creates a project on the backend: POST "/projects" with the bearer token,
// one attempt, 60 s time-out. Never instantiated.
class ProjectCreationRequest
{
public:
    ProjectCreationRequest() = delete;

    static constexpr int timeoutSeconds = 60;

    // The created project. Throws DomainError ("Not authenticated",
    // "Invalid URL", "Failed to create project" for a status other than 200
    // and 201), TransportError or DecodingError.
    static QCoro::Task<Project> send(SupabaseService &account, QString name);
};
