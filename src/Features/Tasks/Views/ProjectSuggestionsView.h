#pragma once

#include "KestrinShared/Models/Project.h"

#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <functional>

class PopupContainer;
class PopupEntranceEffect;
class PopupMenuItem;
class QScrollArea;
class QVBoxLayout;

// The popup of projects above the new-task field while a "#" mention is
// typed. It shows what it is given, keeps one row highlighted and follows
// the field's routed keys ("TaskInputTabPressed" chooses, the arrows move,
// "TaskInputEscape" dismisses) while it is on screen. Rows are made as they
// come into view, so a long project list costs no more than a short one.
class ProjectSuggestionsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 280;
    static constexpr int maxHeight = 204;

    ProjectSuggestionsView(const QList<Project> &suggestions, std::function<void(const Project &)> onSelect,
                           std::function<void()> onDismiss, QWidget *parent = nullptr);
    ~ProjectSuggestionsView() override;

    // A newly filtered list; the highlight stays where it was.
    void setSuggestions(const QList<Project> &suggestions);
    const QList<Project> &suggestions() const { return m_suggestions; }
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    bool isObservingKeys() const { return !m_observers.isEmpty(); }

    // The row of `index` once it is made, else null.
    PopupMenuItem *rowAt(int index) const;
    int builtRowCount() const { return int(m_rows.size()); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void appear();
    void setupKeyboardHandling();
    void cleanupKeyboardHandling();
    void chooseHighlighted();
    void ensureRowsThrough(int index);
    void refreshRows();
    void scrollToSelected();

    QList<Project> m_suggestions;
    std::function<void(const Project &)> m_onSelect;
    std::function<void()> m_onDismiss;
    int m_selectedIndex = 0;
    QList<QMetaObject::Connection> m_observers;

    PopupContainer *m_container = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<PopupMenuItem *> m_rows;
    PopupEntranceEffect *m_entrance = nullptr;
};
