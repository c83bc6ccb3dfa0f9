/*
 * Builds one member's row from a copy of the ChatMember and the optional current user id: a round
 * avatar label holding initialFor()'s letter, one or two text lines from linesFor(), then badge
 * labels from badgesFor(). The static helpers hold all the decisions, so lines() and badges()
 * recompute from the stored copies exactly what the constructor laid out, without reading the
 * child widgets.
 */
#include "Features/Chat/Views/ChatMemberRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int avatarSize = 32;

// Only a badge reading "Pending" gets the orange style; every other badge text gets the grey one.
QLabel *badge(const QString &text, bool pending, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"MemberBadge"_s);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setStyleSheet(pending ? u"color: rgb(255, 159, 10); background: rgba(255, 159, 10, 38);"
                                   " border-radius: 8px; padding: 2px 8px;"_s
                                 : u"color: rgba(255, 255, 255, 160); background: rgba(255, 255, 255, 25);"
                                   " border-radius: 8px; padding: 2px 8px;"_s);
    return label;
}

QLabel *elidingLine(const QString &text, int pixelSize, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(u"color: "_s + color + u"; background: transparent;"_s);
    label->setMinimumWidth(40);
    // An Ignored horizontal policy lets the layout squeeze the label below its text width, down to
    // the 40 px minimum; the tooltip still holds the full text.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setText(text);
    label->setToolTip(text);
    return label;
}

} // namespace

ChatMemberRow::ChatMemberRow(const ChatMember &member, const std::optional<QString> &currentUserId, QWidget *parent)
    : QWidget(parent)
    , m_member(member)
    , m_currentUserId(currentUserId)
{
    setObjectName(u"ChatMemberRow"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(10);

    auto *avatar = new QLabel(initialFor(member), this);
    avatar->setObjectName(u"MemberAvatar"_s);
    avatar->setFixedSize(avatarSize, avatarSize);
    avatar->setAlignment(Qt::AlignCenter);
    QFont avatarFont = avatar->font();
    avatarFont.setPixelSize(14);
    avatarFont.setWeight(QFont::DemiBold);
    avatar->setFont(avatarFont);
    // The radius is half the side, so the 32 px square is drawn as a circle with a 16 px radius.
    avatar->setStyleSheet(u"color: white; background: rgba(255, 255, 255, 38); border-radius: %1px;"_s.arg(avatarSize / 2));
    row->addWidget(avatar);

    auto *text = new QVBoxLayout;
    text->setSpacing(1);
    const QStringList shown = linesFor(member);
    // linesFor() always returns at least the name, so value(0) is never past the end.
    text->addWidget(elidingLine(shown.value(0), 13, u"white"_s, this));
    if (shown.size() > 1)
        text->addWidget(elidingLine(shown.at(1), 11, u"rgba(255, 255, 255, 140)"_s, this));
    row->addLayout(text, 1);

    // Badges follow badgesFor()'s order, so the row's trailing labels match what badges() reports.
    for (const QString &text : badgesFor(member, currentUserId))
        row->addWidget(badge(text, text == u"Pending"_s, this));
}

QStringList ChatMemberRow::lines() const
{
    return linesFor(m_member);
}

QStringList ChatMemberRow::badges() const
{
    return badgesFor(m_member, m_currentUserId);
}

QStringList ChatMemberRow::linesFor(const ChatMember &member)
{
    // The address line appears only for an active member whose name differs from the address; a
    // pending member shows the name alone.
    if (!member.isPending() && member.name != member.email)
        return {member.name, member.email};
    return {member.name};
}

QStringList ChatMemberRow::badgesFor(const ChatMember &member, const std::optional<QString> &currentUserId)
{
    QStringList badges;
    // Owner and Pending exclude each other and Owner wins; "You" can follow either, so an owner
    // who is the current user gets ["Owner", "You"].
    if (member.isOwner())
        badges << u"Owner"_s;
    else if (member.isPending())
        badges << u"Pending"_s;
    // A missing or empty id never matches, even when the member's userId is empty as well.
    if (currentUserId && !currentUserId->isEmpty() && *currentUserId == member.userId)
        badges << u"You"_s;
    return badges;
}

QString ChatMemberRow::initialFor(const ChatMember &member)
{
    if (member.name.isEmpty())
        return {};
    // One user-perceived character, so an accented letter or an emoji stays whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, member.name);
    // The end of the first grapheme cluster: an "e" followed by a combining accent ends at 2.
    const qsizetype end = finder.toNextBoundary();
    // If no boundary is found, the first UTF-16 unit is used instead.
    return member.name.left(end > 0 ? end : 1).toUpper();
}
