/*
 * A frameless popup panel that owns a ChatMembersModel and redraws itself from the model's
 * signals. It has a header with a count, a stacked list (a loading page, an empty label, and a
 * scroll area of ChatMemberRow widgets), and an invite section. showMembers() rebuilds the rows
 * and then calls showLoading() to choose the page. showInviteState() mirrors the invite field, the
 * email text, the spinner and the error into the widgets, while the widgets feed edits and
 * commands back to the model. Members are loaded on the first show only. Hiding cancels the
 * model's timers and emits closed(), and closing deletes the popover. The window is larger than
 * the panel by shadowMargin on each side, and paintEvent() draws the shadow in that band.
 */
#include "Features/Chat/Views/ChatMembersPopover.h"

#include "Features/Chat/Views/ChatMemberRow.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int cornerRadius = 14;
constexpr int shadowMargin = 10;
// The delay before the email field takes focus after Invite is pressed, instead of taking it
// inside the click handler.
constexpr int focusDelayMs = 100;

QLabel *plainLabel(const QString &text, int pixelSize, QFont::Weight weight, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(u"color: "_s + color + u"; background: transparent;"_s);
    return label;
}

} // namespace

ChatMembersPopover::ChatMembersPopover(AppState &appState, const QString &chatId,
                                       const std::optional<QString> &taskId, const std::optional<QString> &projectId,
                                       Services services, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_model(new ChatMembersModel(appState, chatId, taskId, projectId, std::move(services), this))
{
    setObjectName(u"ChatMembersPopover"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    // A transparent window lets the area around the rounded panel show the painted shadow instead
    // of a filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    // The panel size plus the shadow band on both sides, so the panel itself is exactly
    // popoverWidth by popoverHeight.
    setFixedSize(popoverWidth + 2 * shadowMargin, popoverHeight + 2 * shadowMargin);

    auto *column = new QVBoxLayout(this);
    // Each margin adds the shadow band, so the content starts inside the painted panel: the left
    // margin is 10 + 16 = 26 px.
    column->setContentsMargins(shadowMargin + 16, shadowMargin + 14, shadowMargin + 16, shadowMargin + 14);
    column->setSpacing(10);
    column->addWidget(buildHeader());
    column->addWidget(buildList(), 1);
    column->addWidget(buildInviteSection());

    connect(m_model, &ChatMembersModel::membersChanged, this, &ChatMembersPopover::showMembers);
    connect(m_model, &ChatMembersModel::loadingChanged, this, &ChatMembersPopover::showLoading);
    connect(m_model, &ChatMembersModel::inviteStateChanged, this, &ChatMembersPopover::showInviteState);
    // An initial sync, so the widgets match the model before any of its signals arrive.
    showMembers();
    showInviteState();
}

ChatMembersPopover *ChatMembersPopover::forChat(AppState &appState, const QString &chatId, QWidget *parent,
                                                Services services)
{
    // A chat popover carries neither a task nor a project.
    return new ChatMembersPopover(appState, chatId, std::nullopt, std::nullopt, std::move(services), parent);
}

ChatMembersPopover *ChatMembersPopover::forProject(AppState &appState, const QString &projectId, QWidget *parent,
                                                   Services services)
{
    // A project popover passes an empty chat id and sets only the project.
    return new ChatMembersPopover(appState, QString(), std::nullopt, projectId, std::move(services), parent);
}

QWidget *ChatMembersPopover::buildHeader()
{
    auto *header = new QWidget(this);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainLabel(u"Members"_s, 16, QFont::DemiBold, u"white"_s, header));
    m_countLabel = plainLabel(QString(), 12, QFont::Normal, u"rgba(255, 255, 255, 150)"_s, header);
    m_countLabel->setObjectName(u"MembersCount"_s);
    column->addWidget(m_countLabel);
    return header;
}

QWidget *ChatMembersPopover::buildList()
{
    m_listStates = new QStackedWidget(this);
    // The stack stays between 200 and 500 px tall, whichever page it shows.
    m_listStates->setMinimumHeight(200);
    m_listStates->setMaximumHeight(500);

    auto *loadingPage = new QWidget(m_listStates);
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    // The loading page is reached as the spinner's parentWidget(), both in showLoading() and in
    // isShowingSpinner().
    m_spinner = new ProgressSpinner(1.0, loadingPage);
    loadingLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_listStates->addWidget(loadingPage);

    m_emptyLabel = plainLabel(u"No members yet"_s, 13, QFont::Normal, u"rgba(255, 255, 255, 140)"_s, m_listStates);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_listStates->addWidget(m_emptyLabel);

    m_scrollArea = new QScrollArea(m_listStates);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    // This widget has no parent at first; setWidget() makes the scroll area its owner.
    m_rowsHost = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    // The trailing stretch must stay the last item: showMembers() deletes everything before it and
    // inserts rows ahead of it.
    m_rowsLayout->addStretch(1);
    m_scrollArea->setWidget(m_rowsHost);
    m_listStates->addWidget(m_scrollArea);
    return m_listStates;
}

QWidget *ChatMembersPopover::buildInviteSection()
{
    auto *section = new QWidget(this);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *button = new QPushButton(SymbolIcon::icon(u"plus.circle.fill"_s, Qt::white, 16), u"Invite"_s, section);
    button->setObjectName(u"InviteButton"_s);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    button->setStyleSheet(u"QPushButton { color: white; background: rgba(255, 255, 255, 25); border: none;"
                          " border-radius: 8px; font-size: 13px; font-weight: 500; }"
                          " QPushButton:hover { background: rgba(255, 255, 255, 40); }"_s);
    connect(button, &QPushButton::clicked, this, [this] {
        m_model->openInviteField();
        // The timer is tied to the field as its context, so the focus call is dropped if the field
        // is destroyed first.
        QTimer::singleShot(focusDelayMs, m_emailField, [field = m_emailField] { field->setFocus(); });
    });
    m_inviteButton = button;
    column->addWidget(button);

    m_fieldRow = new QWidget(section);
    auto *fieldRow = new QHBoxLayout(m_fieldRow);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(8);
    m_emailField = new QLineEdit(m_fieldRow);
    m_emailField->setObjectName(u"InviteEmailField"_s);
    m_emailField->setPlaceholderText(u"Enter email address"_s);
    m_emailField->setMinimumHeight(36);
    m_emailField->setStyleSheet(u"QLineEdit { color: white; background: rgba(255, 255, 255, 20);"
                                " border: 1px solid rgba(255, 255, 255, 30); border-radius: 8px; padding: 0 10px;"
                                " font-size: 13px; }"
                                " QLineEdit:focus { border-color: rgba(255, 255, 255, 70); }"
                                " QLineEdit:disabled { color: rgba(255, 255, 255, 120); }"_s);
    // textEdited fires only for user typing, so the setText() in showInviteState() does not echo
    // back into the model.
    connect(m_emailField, &QLineEdit::textEdited, m_model, &ChatMembersModel::setInviteEmail);
    connect(m_emailField, &QLineEdit::returnPressed, m_model, &ChatMembersModel::sendInvite);
    fieldRow->addWidget(m_emailField, 1);
    m_inviteSpinner = new ProgressSpinner(0.8, m_fieldRow);
    fieldRow->addWidget(m_inviteSpinner);
    auto *close = new QToolButton(m_fieldRow);
    close->setObjectName(u"CloseInviteField"_s);
    close->setIcon(SymbolIcon::icon(u"xmark.circle.fill"_s, QColor(255, 255, 255, 150), 18));
    close->setIconSize(QSize(18, 18));
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(u"Close"_s);
    close->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    connect(close, &QToolButton::clicked, m_model, &ChatMembersModel::closeInviteField);
    m_closeFieldButton = close;
    fieldRow->addWidget(close);
    column->addWidget(m_fieldRow);

    m_errorLabel = plainLabel(QString(), 11, QFont::Normal, u"rgb(255, 105, 97)"_s, section);
    m_errorLabel->setObjectName(u"InviteError"_s);
    m_errorLabel->setWordWrap(true);
    column->addWidget(m_errorLabel);
    return section;
}

QList<ChatMemberRow *> ChatMembersPopover::rows() const
{
    QList<ChatMemberRow *> rows;
    for (int index = 0; index < m_rowsLayout->count(); ++index) {
        // The stretch item has no widget, and qobject_cast of a null pointer is null, so the
        // stretch is skipped.
        if (auto *row = qobject_cast<ChatMemberRow *>(m_rowsLayout->itemAt(index)->widget()))
            rows.append(row);
    }
    return rows;
}

bool ChatMembersPopover::isShowingSpinner() const
{
    return m_listStates->currentWidget() == m_spinner->parentWidget();
}

bool ChatMembersPopover::isShowingInviteSpinner() const
{
    // isHidden() rather than isVisible(), so the answer follows setVisible(inviting) even before
    // the popover itself is shown.
    return !m_inviteSpinner->isHidden();
}

void ChatMembersPopover::showMembers()
{
    // Removes every item except the stretch: three rows plus the stretch is a count of 4, so three
    // rows are deleted.
    while (m_rowsLayout->count() > 1) {
        QLayoutItem *item = m_rowsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    const std::optional<QString> myId = m_model->currentUserId();
    int position = 0;
    for (const ChatMember &member : m_model->members())
        m_rowsLayout->insertWidget(position++, new ChatMemberRow(member, myId, m_rowsHost));
    m_countLabel->setText(m_model->countText());
    // The count line is hidden while there are no members.
    m_countLabel->setVisible(!m_model->members().isEmpty());
    showLoading();
}

void ChatMembersPopover::showLoading()
{
    // Loading takes priority, so the spinner shows even when rows from an earlier load exist.
    if (m_model->isLoadingMembers())
        m_listStates->setCurrentWidget(m_spinner->parentWidget());
    else if (m_model->members().isEmpty())
        m_listStates->setCurrentWidget(m_emptyLabel);
    else
        m_listStates->setCurrentWidget(m_scrollArea);
}

void ChatMembersPopover::showInviteState()
{
    const bool open = m_model->showInviteField();
    m_inviteButton->setVisible(!open);
    m_fieldRow->setVisible(open);
    if (m_emailField->text() != m_model->inviteEmail())
        m_emailField->setText(m_model->inviteEmail());
    const bool inviting = m_model->isInviting();
    // Read before setEnabled(false), because disabling the field takes its focus away.
    const bool hadFocus = m_emailField->hasFocus();
    m_emailField->setEnabled(!inviting);
    m_inviteSpinner->setVisible(inviting);
    m_errorLabel->setText(m_model->inviteError());
    m_errorLabel->setVisible(!m_model->inviteError().isEmpty());
    // A failed invite hands the field back ready for a correction.
    if (open && !inviting && (hadFocus || !m_model->inviteError().isEmpty()) && isVisible())
        m_emailField->setFocus();
}

void ChatMembersPopover::popUpUnder(QWidget *anchor)
{
    // Puts the panel's right edge under the anchor's right edge and its top 6 px below the anchor,
    // after removing the shadow band from the window's position.
    QPoint topLeft = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height() + 6))
                     - QPoint(width() - shadowMargin, shadowMargin);
    if (const QScreen *screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // The std::max keeps clamp's bounds in order when the popover is wider than the screen,
        // which pins it to the left edge: on a screen with right edge 1919 and a 380 px wide
        // popover, an x of 1700 becomes 1539.
        topLeft.setX(std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() - width())));
        topLeft.setY(std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.bottom() - height())));
    }
    move(topLeft);
    // The first show triggers showEvent(), which starts the members load.
    show();
}

void ChatMembersPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Reopening a hidden popover does not reload the members.
    if (m_appeared)
        return;
    m_appeared = true;
    m_model->loadMembers();
}

void ChatMembersPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    m_model->cancelTimers();
    // The model's timers are cancelled before closed() is sent to listeners.
    Q_EMIT closed();
}

void ChatMembersPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // With WA_DeleteOnClose set, Escape also deletes the popover.
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ChatMembersPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    // A soft shadow: a few widening, fading outlines under the panel.
    for (int ring = shadowMargin; ring > 0; ring -= 2) {
        QPainterPath shadow;
        shadow.addRoundedRect(panel.adjusted(-ring, -ring + 2, ring, ring + 2), cornerRadius + ring, cornerRadius + ring);
        painter.fillPath(shadow, QColor(0, 0, 0, 6));
    }
    QPainterPath path;
    path.addRoundedRect(panel, cornerRadius, cornerRadius);
    // The theme colour at 96% opacity, darkened further by a black fill at alpha 30.
    painter.fillPath(path, KestrinTheme::withOpacity(KestrinTheme::kestrinMarvoBlack(), 0.96));
    painter.fillPath(path, QColor(0, 0, 0, 30));
    painter.setPen(QPen(QColor(255, 255, 255, 25), 1.0));
    // The half-pixel shift places the 1 px border on whole pixels, so it is drawn sharp.
    painter.drawPath(path.translated(0.5, 0.5));
}
