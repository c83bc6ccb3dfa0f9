/*
 * A popup frame that deletes itself on close. It lists a chat's members as plain-text lines,
 * followed by a fixed note saying e-mail invites are unavailable. memberLines formats each member,
 * and the constructor swaps in a placeholder line when the chat has no id yet or no members.
 * popUpUnder sizes and places the frame, and every hide emits closed.
 */
#include "App/Chat/Views/ChatMembersPopover.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ChatMembersPopover::ChatMembersPopover(const QString &chatId, const QList<ChatMembersResponse::MemberData> &members,
                                       QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(u"ChatMembersPopover"_s);
    // A popup closes on an outside click and is then deleted, so holders must drop their pointer
    // once closed() arrives.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(u"ChatMembersPopover { background: rgb(30, 28, 26); border: 1px solid rgba(255, 255, 255, 25);"
                  " border-radius: 10px; } QLabel { color: white; background: transparent; }"_s);
    setMinimumWidth(260);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    auto *title = new QLabel(u"Members"_s, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    QStringList lines = memberLines(members);
    // A missing chat id takes priority over the member list, whatever the list holds.
    if (chatId.isEmpty())
        lines = {u"This chat starts with your first message."_s};
    else if (lines.isEmpty())
        lines = {u"Only you so far."_s};
    for (const QString &line : std::as_const(lines)) {
        auto *label = new QLabel(line, this);
        // Plain text shows any markup in names or e-mails literally.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(u"color: rgba(255, 255, 255, 200);"_s);
        column->addWidget(label);
    }

    auto *note = new QLabel(unavailableText(), this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(u"color: rgba(255, 255, 255, 120); font-size: 11px;"_s);
    column->addSpacing(4);
    column->addWidget(note);
}

QStringList ChatMembersPopover::memberLines(const QList<ChatMembersResponse::MemberData> &members)
{
    QStringList lines;
    for (const ChatMembersResponse::MemberData &member : members) {
        // Example: name " Ann " with e-mail "a@x" gives "Ann (a@x)". A blank name gives "a@x", and
        // an empty e-mail gives "Ann". If both are empty the line is empty.
        const QString name = member.name.trimmed().isEmpty() ? member.email : member.name.trimmed();
        lines.append(member.email.isEmpty() || name == member.email ? name : name + u" ("_s + member.email + u')');
    }
    return lines;
}

QString ChatMembersPopover::unavailableText()
{
    return u"Inviting people by e-mail is not available in this version."_s;
}

void ChatMembersPopover::popUpUnder(QWidget *anchor)
{
    // The size must be final before the horizontal centring below uses width().
    adjustSize();
    // Global coordinates, because the popup is a top-level window: the frame is centred 6 px below
    // the anchor's bottom edge.
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + 6));
    move(below.x() - width() / 2, below.y());
    show();
}

void ChatMembersPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Emitted on every hide, whatever the cause of the close.
    Q_EMIT closed();
}
