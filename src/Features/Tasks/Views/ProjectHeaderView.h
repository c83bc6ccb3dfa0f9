#pragma once

#include "KestrinShared/Models/Project.h"

#include <QWidget>

#include <functional>

class ElidingLabel;
class QMenu;
class QToolButton;

// The row above a project's tasks: its name, the members button of a
// shareable project and the project menu ("Rename", and "Delete" unless it
// is the default project).
class ProjectHeaderView : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void(QWidget *anchor)> onMembers;
        std::function<void()> onRename;
        std::function<void()> onDelete; // unset: no "Delete"
    };

    ProjectHeaderView(const Project &project, Actions actions, QWidget *parent = nullptr);

    const Project &project() const { return m_project; }
    ElidingLabel *nameLabel() const { return m_name; }
    // Null for a project that is not shareable.
    QToolButton *membersButton() const { return m_members; }
    QToolButton *menuButton() const { return m_menuButton; }
    QMenu *menu() const { return m_menu; }

private:
    Project m_project;
    Actions m_actions;
    ElidingLabel *m_name;
    QToolButton *m_members = nullptr;
    QToolButton *m_menuButton;
    QMenu *m_menu;
};
