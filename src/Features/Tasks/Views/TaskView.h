#pragma once

#include "Features/Tasks/TaskScreenNavigation.h"
#include "Features/Tasks/Views/TaskDetailView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppState;
class FloatingActionButton;
class HeaderActionButtons;
class NewCreateTaskModal;
class PopupOverlay;
class ProjectActions;
class QLabel;
class QStackedWidget;
class SectionHeaderView;
class SupabaseService;
class TaskCreationBar;
class TaskCreator;
class TaskDeleter;
class TaskErrorLine;
class TaskListCanvas;
class TaskListLoader;
class TaskLiveUpdates;
class TaskScreenState;
class TaskSearchBar;
class TaskSuggestionsRow;

// The projects tab: the user's tasks grouped by project, open or done,
// searchable, with the creation bar (or the floating button when
// USE_FLOATING_BUTTON is "true"), multi-select deletion, the project
// headers, and the task open in a panel beside the list.
class TaskView : public QWidget
{
    Q_OBJECT

public:
    // What the empty list says, with and without a search.
    static inline const QString emptyListText = QStringLiteral("No tasks here. Create a new one to get started!");
    static inline const QString noSearchMatchesText = QStringLiteral("No tasks match your search.");

    struct Services
    {
        std::function<QDateTime()> clock;                   // now; the system clock when unset
        TaskScreenNavigation::RecordingStarter startRecording; // the meeting recorder when unset
        TaskDetailView::Services detail;                    // handed to the detail panel
    };

    TaskView(AppState &appState, SupabaseService &account, Services services = {}, QWidget *parent = nullptr);
    ~TaskView() override;

    TaskScreenState &state() const { return *m_state; }
    TaskListLoader &loader() const { return *m_loader; }
    TaskCreator &creator() const { return *m_creator; }
    TaskDeleter &deleter() const { return *m_deleter; }
    ProjectActions &projectActions() const { return *m_projectActions; }
    TaskScreenNavigation &navigation() const { return *m_navigation; }
    TaskLiveUpdates &liveUpdates() const { return *m_liveUpdates; }

    // Which of the list area's faces shows.
    enum class ContentFace { loading, empty, firstLoadError, list };
    ContentFace contentFace() const;

    TaskListCanvas *listCanvas() const { return m_canvas; }
    TaskCreationBar *creationBar() const { return m_creationBar; }
    TaskSuggestionsRow *suggestionsRow() const { return m_suggestions; }
    TaskSearchBar *searchBar() const { return m_searchBar; }
    HeaderActionButtons *headerButtons() const { return m_headerButtons; }
    FloatingActionButton *floatingButton() const { return m_floatingButton; }
    SectionHeaderView *sectionHeader() const { return m_sectionHeader; }
    TaskErrorLine *errorLine() const { return m_errorLine; }
    TaskErrorLine *firstLoadErrorLine() const { return m_firstLoadError; }
    TaskErrorLine *creationErrorLine() const { return m_creationError; }
    // Null while the panel is closed.
    TaskDetailView *detailView() const { return m_detailView; }
    // Null while not shown.
    NewCreateTaskModal *createModal() const;
    PopupOverlay *alertOverlay() const;
    PopupOverlay *projectPickerOverlay() const;
    QWidget *membersPopover() const;

    // The header's delete action and the confirmation's answer.
    void requestBulkDelete();
    void confirmBulkDelete();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildListCard();
    QWidget *makeRow(const TaskItem &listed, bool isSelected, bool hideStatus, bool isSelectionMode,
                     bool isSelectedForBulkAction, QWidget *parent);
    QWidget *makeProjectHeader(const Project &project, QWidget *parent);
    void refreshBars();
    void refreshContentFace();
    void refreshErrorLine();
    void refreshDetailPanel();
    void refreshOverlays();
    void refreshCreateModal();
    void refreshAlerts();
    void refreshPicker();
    void showMembers(const Project &project, QWidget *anchor);
    void placeOverlays();
    void reload();

    AppState &m_appState;
    SupabaseService &m_account;
    Services m_services;
    TaskScreenState *m_state;
    TaskListLoader *m_loader;
    TaskCreator *m_creator;
    TaskDeleter *m_deleter;
    ProjectActions *m_projectActions;
    TaskScreenNavigation *m_navigation;
    TaskLiveUpdates *m_liveUpdates;

    QWidget *m_listCard = nullptr;
    QWidget *m_detailCard = nullptr;
    SectionHeaderView *m_sectionHeader = nullptr;
    TaskCreationBar *m_creationBar = nullptr;
    TaskSuggestionsRow *m_suggestions = nullptr;
    TaskSearchBar *m_searchBar = nullptr;
    TaskErrorLine *m_errorLine = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingFace = nullptr;
    QWidget *m_emptyFace = nullptr;
    TaskErrorLine *m_firstLoadError = nullptr;
    TaskErrorLine *m_creationError = nullptr;
    TaskListCanvas *m_canvas = nullptr;
    HeaderActionButtons *m_headerButtons = nullptr;
    QWidget *m_headerButtonsRow = nullptr;
    FloatingActionButton *m_floatingButton = nullptr;
    QPointer<TaskDetailView> m_detailView;
    QString m_detailIdentity;
    QPointer<NewCreateTaskModal> m_createModal;
    QPointer<PopupOverlay> m_alertOverlay;
    QPointer<PopupOverlay> m_pickerOverlay;
    QPointer<QWidget> m_membersPopover;
    // Where the focus went on arrival while the list was loading.
    QPointer<QWidget> m_focusWaitingForList;
};
