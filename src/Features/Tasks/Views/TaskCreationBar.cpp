/*
 * Builds the creation bar above the task list and keeps it in step with the shared
 * TaskScreenState. The plus button and the project chip only set flags on the state (the create
 * modal, the inline project picker). The field writes each edit into newTaskText, and Return calls
 * onSubmit when that text is not blank. State changes flow back: new text is copied into the field
 * only when it differs, and the chip is relabelled when the chosen project or the project list
 * changes. paintEvent draws the capsule that the layout margins leave room for.
 */
#include "Features/Tasks/Views/TaskCreationBar.h"

#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "UI/DesignSystem/ElidingPushButton.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

TaskCreationBar::TaskCreationBar(TaskScreenState &state, std::function<void()> onSubmit, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_onSubmit(std::move(onSubmit))
{
    setObjectName(u"TaskCreationBar"_s);
    auto *row = new QHBoxLayout(this);
    // 16 around the bar, 16 and 10 inside it.
    row->setContentsMargins(16 + 16, 16 + 10, 16 + 16, 12 + 10);
    row->setSpacing(12);

    m_plus = new QToolButton(this);
    m_plus->setObjectName(u"creationPlusButton"_s);
    m_plus->setFixedSize(24, 24);
    m_plus->setAutoRaise(true);
    m_plus->setCursor(Qt::PointingHandCursor);
    m_plus->setText(u"+"_s);
    m_plus->setToolTip(u"New task"_s);
    m_plus->setAccessibleName(m_plus->toolTip());
    m_plus->setStyleSheet(u"QToolButton { border: none; background: transparent; color: rgba(255,255,255,0.7);"
                          " font-size: 18px; font-weight: 500; }"_s);
    // The plus opens nothing itself; whoever watches the state shows the modal.
    connect(m_plus, &QToolButton::clicked, this, [this] { m_state.setShowCreateModal(true); });
    row->addWidget(m_plus);

    m_field = new QLineEdit(state.newTaskText(), this);
    m_field->setObjectName(u"creationField"_s);
    m_field->setPlaceholderText(u"What's the task?"_s);
    m_field->setAccessibleName(u"New task"_s);
    m_field->setFrame(false);
    // In a narrow list (the panel open, 2x scale) the chip gives way first.
    m_field->setMinimumWidth(80);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; color: white; font-size: 14px; border: none; }"_s);
    // textEdited fires only for the user's own edits, so the setText made from the state below
    // does not write back into the state.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_state.setNewTaskText(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Blank or whitespace-only text does not submit. The check reads the state, which
        // textEdited has already updated for the last keystroke.
        if (!m_state.newTaskText().trimmed().isEmpty() && m_onSubmit)
            m_onSubmit();
    });
    row->addWidget(m_field, 1);

    // Created empty; refreshProjectChip at the end of the constructor gives it its first label.
    m_projectChip = new ElidingPushButton(QString(), this);
    m_projectChip->setObjectName(u"projectChip"_s);
    m_projectChip->setCursor(Qt::PointingHandCursor);
    m_projectChip->setStyleSheet(u"QPushButton { border: none; border-radius: 11px; padding: 4px 10px;"
                                 " background: rgba(255,255,255,0.12); color: rgba(255,255,255,0.6);"
                                 " font-size: 12px; font-weight: 500; }"_s);
    connect(m_projectChip, &QPushButton::clicked, this, [this] { m_state.setShowInlineProjectPicker(true); });
    row->addWidget(m_projectChip);

    connect(&m_state, &TaskScreenState::newTaskTextChanged, this, [this] {
        // Skipping setText when the texts already match keeps the cursor where the user is typing.
        // Each keystroke comes back through this signal, and setText would move the cursor to the
        // end.
        if (m_field->text() != m_state.newTaskText())
            m_field->setText(m_state.newTaskText());
    });
    connect(&m_state, &TaskScreenState::newTaskProjectChanged, this, &TaskCreationBar::refreshProjectChip);
    // A renamed or removed project changes the label even when the chosen project stays the same.
    connect(&m_state.appState(), &AppState::projectsChanged, this, &TaskCreationBar::refreshProjectChip);
    refreshProjectChip();
}

QString TaskCreationBar::projectChipText(const TaskScreenState &state)
{
    // A chosen project wins. For a project named "Home" the chip reads "#Home".
    if (state.newTaskProject())
        return u"#"_s + state.newTaskProject()->name();
    // Without a choice, the store's default project names the chip; with neither, it reads
    // "#Project".
    if (const std::optional<Project> first = state.appState().defaultProject())
        return u"#"_s + first->name();
    return u"#Project"_s;
}

void TaskCreationBar::refreshProjectChip()
{
    m_projectChip->setFullText(projectChipText(m_state));
}

void TaskCreationBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The insets match the outer part of the layout margins. The extra half pixel puts the 1-pixel
    // border on pixel centres, so it draws sharp.
    const QRectF capsule = QRectF(rect()).adjusted(16.5, 16.5, -16.5, -12.5);
    QPainterPath shape;
    // A radius of half the height gives fully round ends.
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // 0.08 × 255 = 20.4, truncated to an alpha of 20; the border's 0.15 × 255 gives 38.
    painter.fillPath(shape, QColor(255, 255, 255, int(0.08 * 255)));
    painter.setPen(QPen(QColor(255, 255, 255, int(0.15 * 255)), 1));
    painter.drawPath(shape);
}
