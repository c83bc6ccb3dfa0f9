#pragma once

#include "KestrinShared/Models/Project.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "Features/Tasks/Views/ProjectSuggestionsView.h"
class TaskInputField;

// The pill in which the user types a new task, on an opaque panel over a
// dimmed task screen. The pill stays at one place, centred; a "#" mention
// offers the matching projects just above it, and the panel grows upward to
// hold them. Choosing one writes its full name into the text and makes it
// the task's project. Return asks the host to create the task; Escape
// discards the text and closes the modal; a click beside the panel closes it
// and keeps the text for the next opening. It sends nothing itself.
//
// The host owns the text, the chosen project and the presentation flag: the
// modal starts from the values it is given and reports every change through
// its signals, so the host's copies are current whenever `onCreate` runs.
class NewCreateTaskModal : public QWidget
{
    Q_OBJECT

public:
    using CreateCallback = std::function<void(std::optional<QDateTime> scheduledDate)>;

    static inline const QString showingSuggestionsKey = QStringLiteral("showingProjectSuggestions");
    static constexpr int pillHeight = 28;

    // Give the area to cover as parent; the modal fills it and follows its size.
    NewCreateTaskModal(const QString &taskText, const QString &selectedTag,
                       const std::optional<Project> &selectedProject, const QList<Project> &projects,
                       CreateCallback onCreate, QWidget *parent = nullptr);
    ~NewCreateTaskModal() override;

    const QString &taskText() const { return m_taskText; }
    void setTaskText(const QString &text);
    const QString &selectedTag() const { return m_selectedTag; }
    const std::optional<Project> &selectedProject() const { return m_selectedProject; }
    void setSelectedProject(const std::optional<Project> &project);
    const QList<Project> &projects() const { return m_projects; }
    void setProjects(const QList<Project> &projects);
    bool isPresented() const { return m_isPresented; }

    // The mention state after the last edit.
    bool showProjectSuggestions() const { return m_showProjectSuggestions; }
    const QList<Project> &projectSuggestions() const { return m_projectSuggestions; }
    int cursorPosition() const { return m_cursorPosition; }

    TaskInputField *inputField() const { return m_field; }
    // The suggestion list while it is shown, else null.
    ProjectSuggestionsView *suggestionsView() const { return m_suggestionsView; }
    QWidget *pill() const { return m_pill; }
    // The opaque area behind the pill and the list, in the modal's coordinates.
    QRect panelRect() const;

    // Puts the keyboard focus into the field.
    void focusInput();

Q_SIGNALS:
    void taskTextChanged(const QString &text);
    void selectedProjectChanged(const std::optional<Project> &project);
    // False once the modal closed itself; the host then removes it.
    void isPresentedChanged(bool isPresented);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void handleTextChange(const QString &text, int position);
    void insertProjectMention(const Project &project);
    void createTask();
    void resetAndClose();
    void close(bool keepText);
    // Places the pill at its fixed place and the list above it.
    void layoutPanel();
    void setSuggestions(bool show, const QList<Project> &suggestions, bool animated);
    void refreshSuggestionsView(bool animated);
    static void setShowingSuggestionsFlag(bool showing);

    QString m_taskText;
    const QString m_selectedTag;
    std::optional<Project> m_selectedProject;
    QList<Project> m_projects;
    QStringList m_lowerCaseNames; // of m_projects, for filtering as the user types
    const CreateCallback m_onCreate;
    bool m_isPresented = true;

    bool m_showProjectSuggestions = false;
    QList<Project> m_projectSuggestions;
    int m_cursorPosition = 0;

    QWidget *m_pill = nullptr;
    QPointer<QWidget> m_suggestionsHolder;
    TaskInputField *m_field = nullptr;
    QPointer<ProjectSuggestionsView> m_suggestionsView;
};
