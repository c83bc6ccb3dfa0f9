#include "Features/Chat/Views/ChatMembersPopover.h"

#include "API/Backend/ChatRoutes.h"
#include "Foundation/Logging/Logger.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ChatMembersPopover::ChatMembersPopover(const QString &chatId, const QList<ChatMembersResponse::MemberData> &members,
                                       QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(u"ChatMembersPopover"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(u"ChatMembersPopover { background: rgb(30, 28, 26); border: 1px solid rgba(255, 255, 255, 25);"
                  " border-radius: 10px; } QLabel { color: white; background: transparent; }"_s);
    setFixedWidth(280);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    auto *title = new QLabel(u"Members"_s, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    m_memberList = new QVBoxLayout;
    m_memberList->setSpacing(6);
    column->addLayout(m_memberList);
    showMembers(chatId, members);
    load(chatId);

    auto *note = new QLabel(unavailableText(), this);
    note->setTextFormat(Qt::PlainText);
    // Set here rather than in the style sheet, so the wrapped text is
    // measured with the size it is drawn in.
    QFont small = note->font();
    small.setPixelSize(11);
    note->setFont(small);
    note->setStyleSheet(u"color: rgba(255, 255, 255, 120);"_s);
    column->addSpacing(4);
    column->addWidget(note);
}

void ChatMembersPopover::showMembers(const QString &chatId, const QList<ChatMembersResponse::MemberData> &members)
{
    while (QLayoutItem *item = m_memberList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QStringList lines = memberLines(members);
    if (chatId.isEmpty())
        lines = {u"This chat starts with your first message."_s};
    else if (lines.isEmpty())
        lines = {u"Only you so far."_s};
    for (const QString &line : std::as_const(lines)) {
        auto *label = new QLabel(line, this);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(u"color: rgba(255, 255, 255, 200);"_s);
        m_memberList->addWidget(label);
    }
    adjustSize();
}

void ChatMembersPopover::load(const QString &chatId)
{
    if (chatId.isEmpty())
        return;
    QPointer<ChatMembersPopover> self(this);
    ChatRoutes::getChatMembers(chatId, [self, chatId](const BackendResult<ChatMembersResponse> &result) {
        if (!self)
            return;
        if (!result.isSuccess()) {
            KLOG_ERROR(Chat, u"Failed to load chat members: "_s + result.errorDescription());
            return;
        }
        self->showMembers(chatId, result.value().members);
    });
}

QStringList ChatMembersPopover::memberLines(const QList<ChatMembersResponse::MemberData> &members)
{
    QStringList lines;
    for (const ChatMembersResponse::MemberData &member : members) {
        const QString name = member.name.trimmed().isEmpty() ? member.email : member.name.trimmed();
        lines.append(member.email.isEmpty() || name == member.email ? name : name + u" ("_s + member.email + u')');
    }
    return lines;
}

QString ChatMembersPopover::unavailableText()
{
    return u"Inviting by e-mail is not available yet."_s;
}

void ChatMembersPopover::popUpUnder(QWidget *anchor)
{
    adjustSize();
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height() + 6));
    move(below.x() - width(), below.y());
    show();
}

void ChatMembersPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}
