#pragma once

#include "KestrinShared/Models/Project.h"
#include "UI/DesignSystem/PopupContainer.h"

#include <QList>

#include <optional>

class ProjectPickerMenuItem;
class QVBoxLayout;

// A list of projects to choose one from. A project counts as selected by its
// id alone. Choosing a row stores that project and reports it; the popup does
// not close itself.
class ProjectPickerPopup : public PopupContainer
{
    Q_OBJECT

public:
    explicit ProjectPickerPopup(QList<Project> projects, std::optional<Project> selectedProject = std::nullopt,
                                QWidget *parent = nullptr);

    const QList<Project> &projects() const { return m_projects; }
    const std::optional<Project> &selectedProject() const { return m_selectedProject; }
    void setSelectedProject(std::optional<Project> project);

    QList<ProjectPickerMenuItem *> rows() const { return m_rows; }

    static constexpr int popupWidth = 220;

signals:
    void selectedProjectChanged();

private:
    void refreshSelection();

    QList<Project> m_projects;
    std::optional<Project> m_selectedProject;
    QList<ProjectPickerMenuItem *> m_rows;
};
