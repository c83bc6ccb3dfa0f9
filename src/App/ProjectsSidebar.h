#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class AppState;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class SidebarEntryButton;
class SupabaseService;

// The projects column of the main interface: "All" and one entry per
// project with their task counts, the agent store entry, and an inline field
// that creates a project. Only one creation is in flight at a time; a failed
// one keeps the typed name and says what went wrong under the field.
class ProjectsSidebar : public QWidget
{
    Q_OBJECT

public:
    ProjectsSidebar(AppState &appState, SupabaseService &account, QWidget *parent = nullptr);

    bool isCreatingProject() const { return m_isCreatingProject; }
    bool isCreationInFlight() const { return m_creationInFlight; }
    QString newProjectName() const;
    // Why the last creation failed; empty otherwise.
    QString creationError() const;

    // Opens the field empty and focused ("plus"); also when it is open already.
    void openNewProjectField();
    // Closes and empties the field.
    void closeNewProjectField();
    // Submits the field: a blank name just closes it.
    void createNewProject();

    QLineEdit *nameField() const { return m_nameField; }
    QToolButton *newProjectButton() const { return m_plusButton; }
    SidebarEntryButton *allEntry() const { return m_allEntry; }
    SidebarEntryButton *storeEntry() const { return m_storeEntry; }
    const QList<SidebarEntryButton *> &projectEntries() const { return m_projectEntries; }

Q_SIGNALS:
    void isCreatingProjectChanged();
    void creationFinished(bool success);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> create(QString name);
    void rebuildProjectEntries();
    void refreshSelection();
    void setCreatingProject(bool creating);
    void showCreationError(const QString &text);

    AppState &m_appState;
    SupabaseService &m_account;

    bool m_isCreatingProject = false;
    bool m_creationInFlight = false;

    QToolButton *m_plusButton = nullptr;
    QVBoxLayout *m_projectList = nullptr;
    SidebarEntryButton *m_allEntry = nullptr;
    QList<SidebarEntryButton *> m_projectEntries;
    QWidget *m_newProjectRow = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_errorLabel = nullptr;
    SidebarEntryButton *m_storeEntry = nullptr;
};
