/*
 * Lays out a project header row: an eliding project name, a members button for shareable projects,
 * and a menu button that opens Rename and, when a delete action is given, Delete. Each control
 * forwards to the matching callback in m_actions; the members callback also receives the button
 * itself.
 */
#include "Features/Tasks/Views/ProjectHeaderView.h"

#include "UI/DesignSystem/DisplayText.h"
#include "UI/DesignSystem/ElidingLabel.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

using namespace Qt::StringLiterals;

ProjectHeaderView::ProjectHeaderView(const Project &project, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_project(project)
    , m_actions(std::move(actions))
{
    setObjectName(u"ProjectHeaderView"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 0, 0);
    row->setSpacing(12);

    m_name = new ElidingLabel(project.name(), this);
    m_name->setObjectName(u"projectName"_s);
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    m_name->setStyleSheet(u"color: rgba(255, 255, 255, 0.7);"_s);
    // Stretch 1 lets the name take the spare width and elide, keeping the buttons at the right
    // edge.
    row->addWidget(m_name, 1);

    if (project.isShareable()) {
        m_members = new QToolButton(this);
        m_members->setObjectName(u"projectMembersButton"_s);
        m_members->setProperty("listStop", true);
        m_members->setAutoRaise(true);
        m_members->setCursor(Qt::PointingHandCursor);
        m_members->setIcon(SymbolIcon::icon(u"person.badge.plus"_s, QColor(255, 255, 255, int(0.85 * 255)), 14));
        m_members->setToolTip(u"Members"_s);
        m_members->setAccessibleName(tr("Members of %1").arg(DisplayText::bounded(project.name())));
        m_members->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
        // The callback is checked at click time, so an empty onMembers makes the button do
        // nothing.
        connect(m_members, &QToolButton::clicked, this, [this] {
            if (m_actions.onMembers)
                m_actions.onMembers(m_members);
        });
        row->addWidget(m_members);
    }

    m_menu = new QMenu(this);
    m_menu->setObjectName(u"projectMenu"_s);
    // Rename is always listed; its callback is checked only when the action is triggered.
    QAction *rename = m_menu->addAction(u"Rename"_s);
    connect(rename, &QAction::triggered, this, [this] {
        if (m_actions.onRename)
            m_actions.onRename();
    });
    // Delete is added only when onDelete is set here, so its handler calls it without a check.
    if (m_actions.onDelete) {
        m_menu->addSeparator();
        QAction *remove = m_menu->addAction(u"Delete"_s);
        connect(remove, &QAction::triggered, this, [this] { m_actions.onDelete(); });
    }

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(u"projectMenuButton"_s);
    m_menuButton->setProperty("listStop", true);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->setIcon(SymbolIcon::icon(u"ellipsis"_s, QColor(150, 150, 150), 14));
    m_menuButton->setToolTip(u"Project actions"_s);
    m_menuButton->setAccessibleName(tr("Actions for project %1").arg(DisplayText::bounded(project.name())));
    // The menu opens on press; the stylesheet below hides the drop-down arrow.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_menu);
    m_menuButton->setStyleSheet(u"QToolButton { border: none; background: transparent; }"
                                " QToolButton::menu-indicator { image: none; }"_s);
    row->addWidget(m_menuButton);
}
