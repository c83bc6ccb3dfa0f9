#include "Features/Tasks/Views/NewCreateTaskModal.h"

#include "Features/Tasks/ProjectMention.h"
#include "Features/Tasks/Views/ProjectSuggestionsView.h"
#include "Features/Tasks/Views/TaskInputField.h"

#include "UI/DesignSystem/Constants.h"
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
        const QRectF box = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
        const qreal radius = box.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        painter.fillPath(shape, Constants::kestrinRoseQuinary());
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.08 * 255)), 0.6));
        painter.drawPath(shape);
    }
};

} // namespace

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
    setAttribute(Qt::WA_NoSystemBackground);
    // A flag left set by an earlier modal would swallow the first Return.
    setShowingSuggestionsFlag(false);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(0);
    m_column->addStretch(1);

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
    m_field = new TaskInputField(
        tr("What's the task?"), [this](const QString &text, int position) { handleTextChange(text, position); },
        [this] { createTask(); }, m_pill);
    m_field->setText(m_taskText);
    m_field->setFixedHeight(16);
    pillRow->addWidget(m_field, 1, Qt::AlignTop);
    m_column->addWidget(m_pill);
    m_column->addStretch(1);

    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

NewCreateTaskModal::~NewCreateTaskModal() = default;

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
    if (m_taskText == text)
        return;
    m_taskText = text;
    m_field->setTextAndCursor(text, m_cursorPosition);
    Q_EMIT taskTextChanged(m_taskText);
}

void NewCreateTaskModal::setSelectedProject(const std::optional<Project> &project)
{
    m_selectedProject = project;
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
    const ProjectMention::Detection detection = ProjectMention::detect(text, position);
    if (detection.show)
        setSuggestions(true, ProjectMention::filter(m_projects, m_lowerCaseNames, detection.query), true);
    else
        setSuggestions(false, {}, true);
    setShowingSuggestionsFlag(detection.show);
}

void NewCreateTaskModal::insertProjectMention(const Project &project)
{
    const ProjectMention::Insertion insertion = ProjectMention::insert(m_taskText, m_cursorPosition, project);
    if (insertion.inserted) {
        m_cursorPosition = insertion.cursorPosition;
        setTaskText(insertion.text);
        m_field->setCursorPosition(qBound(0, m_cursorPosition, int(m_taskText.size())));
        setSelectedProject(project);
    }
    setSuggestions(false, {}, true);
    setShowingSuggestionsFlag(false);
}

void NewCreateTaskModal::createTask()
{
    if (m_taskText.trimmed().isEmpty())
        return;
    if (m_onCreate)
        m_onCreate(std::nullopt);
    resetAndClose();
}

void NewCreateTaskModal::resetAndClose()
{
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
    const bool wanted = m_showProjectSuggestions && !m_projectSuggestions.isEmpty();
    if (wanted && m_suggestionsView) {
        m_suggestionsView->setSuggestions(m_projectSuggestions);
        return;
    }
    if (wanted) {
        m_suggestionsView = new ProjectSuggestionsView(
            m_projectSuggestions, [this](const Project &project) { insertProjectMention(project); },
            [this] { setSuggestions(false, {}, false); }, this);
        auto *holder = new QWidget(this);
        holder->setObjectName(u"ProjectSuggestionsHolder"_s);
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 8);
        holderLayout->addWidget(m_suggestionsView, 0, Qt::AlignLeft);
        m_column->insertWidget(1, holder);
        holder->show();
        if (animated) {
            auto *fade = new QGraphicsOpacityEffect(holder);
            holder->setGraphicsEffect(fade);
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
        QWidget *holder = m_suggestionsView->parentWidget();
        // Gone at once; it may be the list's own key handler that got us here.
        holder->hide();
        m_suggestionsView->hide();
        m_suggestionsView = nullptr;
        holder->deleteLater();
    }
}

bool NewCreateTaskModal::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void NewCreateTaskModal::mousePressEvent(QMouseEvent *event)
{
    // Beside the pill and the list: discard and close.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        resetAndClose();
        return;
    }
    QWidget::mousePressEvent(event);
}

void NewCreateTaskModal::keyPressEvent(QKeyEvent *event)
{
    // Escape that no suggestion list took closes the modal, as a click beside it does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        resetAndClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewCreateTaskModal::paintEvent(QPaintEvent *)
{
    // The backdrop is clear but takes clicks: paint an almost invisible fill
    // so the window system hands them to us.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 1));
}
