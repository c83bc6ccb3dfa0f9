/*
 * Builds one row per project in a vertical list inside the popup's content widget and keeps each
 * row's selected flag in step with the stored selection. Rows are created unselected, and
 * refreshSelection then marks the row whose project id equals the selected project's id. Clicking
 * a row goes through setSelectedProject, which stores the project, refreshes the rows and emits
 * selectedProjectChanged, even when the same project is chosen again.
 */
#include "UI/DesignSystem/ProjectPickerPopup.h"

#include "UI/DesignSystem/ProjectPickerMenuItem.h"

#include <QVBoxLayout>

namespace {

// The host carries its margin-free layout, so the constructor can read it back from content() and
// add rows to it.
QWidget *makeRowsHost()
{
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    return host;
}

} // namespace

ProjectPickerPopup::ProjectPickerPopup(QList<Project> projects, std::optional<Project> selectedProject, QWidget *parent)
    : PopupContainer(makeRowsHost(), popupWidth, std::nullopt, parent)
    , m_projects(std::move(projects))
    , m_selectedProject(std::move(selectedProject))
{
    // The static_cast holds only while content() is the host made by makeRowsHost, whose layout is
    // a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(content()->layout());
    for (qsizetype index = 0; index < m_projects.size(); ++index) {
        const Project &project = m_projects.at(index);
        auto *row = new ProjectPickerMenuItem(project.name(), QStringLiteral("folder"), false,
                                              [this, index] { setSelectedProject(m_projects.at(index)); }, content());
        layout->addWidget(row);
        m_rows.append(row);
    }
    refreshSelection();
}

void ProjectPickerPopup::setSelectedProject(std::optional<Project> project)
{
    m_selectedProject = std::move(project);
    refreshSelection();
    emit selectedProjectChanged();
}

void ProjectPickerPopup::refreshSelection()
{
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        // With no selection every row is cleared. If several projects share the selected id, each
        // of them is marked.
        const bool selected = m_selectedProject && m_selectedProject->id() == m_projects.at(index).id();
        m_rows.at(index)->setSelected(selected);
    }
}
