#pragma once

#include "Features/Chat/ChatMembersModel.h"

#include <QFrame>
#include <QList>

#include <optional>

class AppState;
class ChatMemberRow;
class ProgressSpinner;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The members window of a chat or a project: who is in it, and a field to
// invite one more person by e-mail. It loads its list each time it opens and
// deletes itself when it closes (Escape or a click outside); an invite still
// under way then only reaches the store and the task.
class ChatMembersPopover : public QFrame
{
    Q_OBJECT

public:
    using Services = ChatMembersModel::Services;

    // Project mode when `projectId` is given, chat mode otherwise; `chatId`
    // empty for a chat not created yet.
    ChatMembersPopover(AppState &appState, const QString &chatId, const std::optional<QString> &taskId,
                       const std::optional<QString> &projectId, Services services = {}, QWidget *parent = nullptr);

    // The chat screen's window: the chat on screen (empty while it has none).
    static ChatMembersPopover *forChat(AppState &appState, const QString &chatId, QWidget *parent,
                                       Services services = {});
    // The task screen's window for one project; the user is not listed.
    static ChatMembersPopover *forProject(AppState &appState, const QString &projectId, QWidget *parent,
                                          Services services = {});

    // Opens it under `anchor`, its right edge on the anchor's, kept on the screen.
    void popUpUnder(QWidget *anchor);

    static constexpr int popoverWidth = 380;
    static constexpr int popoverHeight = 450;

    // The parts tests and hosts reach for.
    ChatMembersModel &model() const noexcept { return *m_model; }
    QList<ChatMemberRow *> rows() const;
    QLabel *countLabel() const noexcept { return m_countLabel; }
    QLabel *emptyLabel() const noexcept { return m_emptyLabel; }
    bool isShowingSpinner() const;
    QAbstractButton *inviteButton() const noexcept { return m_inviteButton; }
    QLineEdit *emailField() const noexcept { return m_emailField; }
    QAbstractButton *closeFieldButton() const noexcept { return m_closeFieldButton; }
    QLabel *inviteErrorLabel() const noexcept { return m_errorLabel; }
    bool isShowingInviteSpinner() const;

Q_SIGNALS:
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildList();
    QWidget *buildInviteSection();
    void showMembers();
    void showLoading();
    void showInviteState();

    ChatMembersModel *m_model;
    bool m_appeared = false;

    QLabel *m_countLabel = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QStackedWidget *m_listStates = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QAbstractButton *m_inviteButton = nullptr;
    QWidget *m_fieldRow = nullptr;
    QLineEdit *m_emailField = nullptr;
    ProgressSpinner *m_inviteSpinner = nullptr;
    QAbstractButton *m_closeFieldButton = nullptr;
    QLabel *m_errorLabel = nullptr;
};
