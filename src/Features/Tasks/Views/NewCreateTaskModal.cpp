/*
 * Covers its parent with a dimmed layer and paints an opaque rounded panel around an input pill
 * that sits vertically centred between fixed side margins. Each edit in the TaskInputField goes to
 * handleTextChange, which stores the text and cursor, emits taskTextChanged, and runs
 * ProjectMention detection to show, update or remove a suggestion list placed directly above the
 * pill. Picking a suggestion goes through insertProjectMention; Return goes through createTask.
 * Every way out ends in close, which emits isPresentedChanged(false) only once, and the settings
 * flag under showingSuggestionsKey is kept in step with the mention state.
 */
#include "Features/Tasks/Views/NewCreateTaskModal.h"

#include "Features/Tasks/ProjectMention.h"
#include "Features/Tasks/Views/ProjectSuggestionsView.h"
#include "Features/Tasks/Views/TaskInputField.h"

#include "UI/DesignSystem/Constants.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/OverlayFocusScope.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSettings>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int mentionAnimationMs = 150;
// The pill spans the width minus this on each side: a 400 px wide modal gives a 360 px pill
// starting at x = 20.
constexpr int sideMargin = 20;
constexpr int panelPadding = 10;
constexpr qreal panelRadius = 14;

// The rounded input pill: rose fill, faint white hairline.
class InputPill : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 0.6 px stroke is centred on the path, so insetting by half of it keeps the whole
        // hairline inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
        // Half the height makes both ends fully round: a 28 px pill gives a 27.4 px box and a 13.7
        // px radius.
        const qreal radius = box.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        painter.fillPath(shape, Constants::kestrinRoseQuinary());
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.08 * 255)), 0.6));
        painter.drawPath(shape);
    }
};

} // namespace

// The lower-case names are built once here and rebuilt only by setProjects, so filtering while
// typing does not redo them.
NewCreateTaskModal::NewCreateTaskModal(const QString &taskText, const QString &selectedTag,
                                       const std::optional<Project> &selectedProject, const QList<Project> &projects,
                                       CreateCallback onCreate, QWidget *parent)
    : QWidget(parent)
    , m_taskText(taskText)
    , m_selectedTag(selectedTag)
    , m_selectedProject(selectedProject)
    , m_projects(projects)
    , m_lowerCaseNames(ProjectMention::lowerCaseNames(projects))
    , m_onCreate(std::move(onCreate))
{
    setObjectName(u"NewCreateTaskModal"_s);
    // Tab stays in the window; the control that opened it has the focus back after it.
    new OverlayFocusScope(this);
    // A flag left set by an earlier modal would swallow the first Return.
    setShowingSuggestionsFlag(false);

    m_pill = new InputPill(this);
    m_pill->setObjectName(u"TaskInputPill"_s);
    m_pill->setFixedHeight(pillHeight);
    auto *pillRow = new QHBoxLayout(m_pill);
    pillRow->setContentsMargins(12, 6, 12, 6);
    pillRow->setSpacing(6);
    auto *plus = new QLabel(m_pill);
    plus->setFixedSize(16, 16);
    plus->setPixmap(SymbolIcon::pixmap(u"plus"_s, Constants::kestrinRoseTertiary(), 14, devicePixelRatioF()));
    plus->setAlignment(Qt::AlignCenter);
    pillRow->addWidget(plus, 0, Qt::AlignTop);
    // The field reports each edit with its cursor position to handleTextChange, and its commit
    // (Return) to createTask.
    m_field = new TaskInputField(
        tr("What's the task?"), [this](const QString &text, int position) { handleTextChange(text, position); },
        [this] { createTask(); }, m_pill);
    m_field->setText(m_taskText);
    m_field->setFixedHeight(16);
    pillRow->addWidget(m_field, 1, Qt::AlignTop);

    // With a parent, the modal watches the parent's resizes and takes its whole rect; without one,
    // its geometry is left to the caller.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    layoutPanel();
}

NewCreateTaskModal::~NewCreateTaskModal() = default;

// Static and shared by every modal; the value is written only when it differs from what the
// settings already hold.
void NewCreateTaskModal::setShowingSuggestionsFlag(bool showing)
{
    QSettings &settings = TaskInputField::userDefaults();
    if (settings.value(showingSuggestionsKey, false).toBool() != showing)
        settings.setValue(showingSuggestionsKey, showing);
}

void NewCreateTaskModal::focusInput()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

void NewCreateTaskModal::setTaskText(const QString &text)
{
    // An unchanged text sends no signal and does not touch the field, so the field's cursor stays
    // where it is.
    if (m_taskText == text)
        return;
    m_taskText = text;
    // The field gets the last cursor position known from handleTextChange or insertProjectMention
    // along with the text.
    m_field->setTextAndCursor(text, m_cursorPosition);
    Q_EMIT taskTextChanged(m_taskText);
}

void NewCreateTaskModal::setSelectedProject(const std::optional<Project> &project)
{
    m_selectedProject = project;
    // Emitted on every call, even when the project is the same.
    Q_EMIT selectedProjectChanged(m_selectedProject);
}

void NewCreateTaskModal::setProjects(const QList<Project> &projects)
{
    m_projects = projects;
    m_lowerCaseNames = ProjectMention::lowerCaseNames(projects);
}

void NewCreateTaskModal::handleTextChange(const QString &text, int position)
{
    m_cursorPosition = position;
    if (m_taskText != text) {
        m_taskText = text;
        Q_EMIT taskTextChanged(m_taskText);
    }
    // Detection looks at the text around the cursor; when it shows, the projects are filtered by
    // its query against the lower-case names.
    const ProjectMention::Detection detection = ProjectMention::detect(text, position);
    if (detection.show)
        setSuggestions(true, ProjectMention::filter(m_projects, m_lowerCaseNames, detection.query), true);
    else
        setSuggestions(false, {}, true);
    // The flag follows the detection, even when the filtered list is empty and no list appears.
    setShowingSuggestionsFlag(detection.show);
}

void NewCreateTaskModal::insertProjectMention(const Project &project)
{
    const ProjectMention::Insertion insertion = ProjectMention::insert(m_taskText, m_cursorPosition, project);
    if (insertion.inserted) {
        // The cursor is stored before setTaskText because that call hands m_cursorPosition to the
        // field with the new text.
        m_cursorPosition = insertion.cursorPosition;
        setTaskText(insertion.text);
        // Clamped to 0 through the text length in case the insertion's cursor lies outside the new
        // text.
        m_field->setCursorPosition(qBound(0, m_cursorPosition, int(m_taskText.size())));
        setSelectedProject(project);
    }
    // Whether or not a mention was inserted, the list closes and the flag is cleared.
    setSuggestions(false, {}, true);
    setShowingSuggestionsFlag(false);
}

void NewCreateTaskModal::createTask()
{
    // Whitespace-only text does nothing and the modal stays open.
    if (m_taskText.trimmed().isEmpty())
        return;
    if (m_onCreate)
        m_onCreate(std::nullopt);
    // The text is cleared only after the callback, so the host still held the typed text while it
    // ran.
    resetAndClose();
}

void NewCreateTaskModal::resetAndClose()
{
    close(false);
}

void NewCreateTaskModal::close(bool keepText)
{
    // The text and the list are cleared even when the modal has already closed; only the signal is
    // guarded.
    if (!keepText)
        setTaskText(QString());
    setSuggestions(false, {}, false);
    if (!m_isPresented)
        return;
    m_isPresented = false;
    Q_EMIT isPresentedChanged(false);
}

void NewCreateTaskModal::setSuggestions(bool show, const QList<Project> &suggestions, bool animated)
{
    m_showProjectSuggestions = show;
    m_projectSuggestions = suggestions;
    refreshSuggestionsView(animated);
}

void NewCreateTaskModal::refreshSuggestionsView(bool animated)
{
    // A mention with no matching project counts as hidden, so an empty list is never shown.
    const bool wanted = m_showProjectSuggestions && !m_projectSuggestions.isEmpty();
    if (wanted && m_suggestionsView) {
        m_suggestionsView->setSuggestions(m_projectSuggestions);
        return;
    }
    if (wanted) {
        // Choosing an entry inserts it as a mention; dismissing the list hides it without the
        // fade.
        m_suggestionsView = new ProjectSuggestionsView(
            m_projectSuggestions, [this](const Project &project) { insertProjectMention(project); },
            [this] { setSuggestions(false, {}, false); }, this);
        auto *holder = new QWidget(this);
        holder->setObjectName(u"ProjectSuggestionsHolder"_s);
        auto *holderLayout = new QVBoxLayout(holder);
        // The bottom margin leaves an 8 px gap between the list and the pill.
        holderLayout->setContentsMargins(0, 0, 0, 8);
        holderLayout->addWidget(m_suggestionsView, 0, Qt::AlignLeft);
        // The list's size follows its entries: the panel follows the list.
        holder->installEventFilter(this);
        // The holder is recorded before layoutPanel so it gets its place above the pill before it
        // is shown.
        m_suggestionsHolder = holder;
        layoutPanel();
        holder->show();
        if (animated) {
            auto *fade = new QGraphicsOpacityEffect(holder);
            holder->setGraphicsEffect(fade);
            // Parented to the holder, the animation dies with it if the list is removed mid-fade;
            // on finishing, the opacity effect is dropped.
            auto *animation = new QPropertyAnimation(fade, "opacity", holder);
            animation->setDuration(mentionAnimationMs);
            animation->setStartValue(0.0);
            animation->setEndValue(1.0);
            connect(animation, &QPropertyAnimation::finished, holder, [holder] { holder->setGraphicsEffect(nullptr); });
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
        return;
    }
    if (m_suggestionsView) {
        // The view sits in the holder's layout, so its parent widget is the holder built above.
        QWidget *holder = m_suggestionsView->parentWidget();
        // Gone at once; it may be the list's own key handler that got us here.
        holder->hide();
        // With the filter gone, layout requests from the dying holder no longer move the panel.
        holder->removeEventFilter(this);
        m_suggestionsView->hide();
        // Both pointers are cleared before layoutPanel so the panel shrinks back to the pill
        // alone.
        m_suggestionsView = nullptr;
        m_suggestionsHolder = nullptr;
        // Deletion waits for the event loop so the view is not destroyed inside its own running
        // handler.
        holder->deleteLater();
        layoutPanel();
        update();
    }
}

QRect NewCreateTaskModal::panelRect() const
{
    // In a 400x1000 modal the pill is (20, 486, 360, 28), giving a panel of (10, 476, 380, 48); a
    // 100 px list above it stretches the panel to (10, 376, 380, 148).
    QRect covered = m_pill->geometry();
    if (m_suggestionsHolder)
        covered |= m_suggestionsHolder->geometry();
    return covered.adjusted(-panelPadding, -panelPadding, panelPadding, panelPadding);
}

void NewCreateTaskModal::layoutPanel()
{
    // Clamped so a modal narrower than 40 px gives a zero-width pill rather than a negative one.
    const int pillWidth = std::max(0, width() - 2 * sideMargin);
    const QRect pill(sideMargin, (height() - pillHeight) / 2, pillWidth, pillHeight);
    m_pill->setGeometry(pill);
    if (m_suggestionsHolder) {
        const int listHeight = m_suggestionsHolder->sizeHint().height();
        // The list's bottom meets the pill's top, so a taller list grows the panel upward while
        // the pill stays put.
        m_suggestionsHolder->setGeometry(sideMargin, pill.top() - listHeight, pillWidth, listHeight);
    }
    update();
}

void NewCreateTaskModal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

bool NewCreateTaskModal::eventFilter(QObject *watched, QEvent *event)
{
    // A holder LayoutRequest means its size hint changed with its entries; both events still pass
    // to the base filter.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == m_suggestionsHolder && event->type() == QEvent::LayoutRequest)
        layoutPanel();
    return QWidget::eventFilter(watched, event);
}

void NewCreateTaskModal::mousePressEvent(QMouseEvent *event)
{
    // Beside the panel: close, keeping the text for the next opening; the
    // panel's own margin takes the click.
    if (event->button() == Qt::LeftButton) {
        // Accepted in every case so left clicks never reach the widgets behind, even a click on
        // the panel's bare margin.
        event->accept();
        if (!panelRect().contains(event->position().toPoint()))
            close(true);
        return;
    }
    QWidget::mousePressEvent(event);
}

void NewCreateTaskModal::keyPressEvent(QKeyEvent *event)
{
    // Escape that no suggestion list took closes the modal, as a click beside it does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Unlike the click beside the panel, this path clears the text.
        resetAndClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewCreateTaskModal::paintEvent(QPaintEvent *)
{
    // The screen behind dims; the panel is opaque, so no row shows through
    // the text being typed.
    QPainter painter(this);
    // Alpha 140 of 255 dims the parent behind the modal.
    painter.fillRect(rect(), QColor(0, 0, 0, 140));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // Drawn under the children, so the pill and the list paint over this panel.
    panel.addRoundedRect(QRectF(panelRect()), panelRadius, panelRadius);
    painter.fillPath(panel, KestrinTheme::kestrinMarvoBlack());
}
