#pragma once

#include "AppState/ChatBubbleData.h"

#include <QWidget>

class ChatBubbleFrame;
class FormattedTextView;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One message row of the timeline: the writer's name (other members only),
// the attached pictures and the text bubble, on the right for the user's own
// messages and on the left otherwise. A very long message shows its start
// and a "Show more" button that lays out the next part. It watches its own row, so a change of
// that row redraws this bubble alone.
class ChatBubble : public QWidget
{
    Q_OBJECT

public:
    // How much of a long message is laid out at first, and how much more
    // each "Show more" adds: laying out a book-length reply at once would
    // hold the window for seconds.
    static constexpr qsizetype longMessageStep = 10'000;

    explicit ChatBubble(ChatBubbleDataPtr data, QWidget *parent = nullptr);

    const ChatBubbleDataPtr &data() const noexcept { return m_data; }

    // The binding to the chat screen's field being edited; kept for the
    // screen, it does not change how the bubble looks.
    const std::optional<QString> &editingFieldId() const noexcept { return m_editingFieldId; }
    void setEditingFieldId(const std::optional<QString> &fieldId);

Q_SIGNALS:
    void editingFieldIdChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showText();
    void showImages();
    void showDelivery();
    void openLink(const QString &link) const;
    bool isOwnUnsentRow() const;
    int horizontalTextPadding() const;

    const ChatBubbleDataPtr m_data;
    std::optional<QString> m_editingFieldId;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_senderName = nullptr;
    QWidget *m_images = nullptr;
    ChatBubbleFrame *m_bubble = nullptr;
    FormattedTextView *m_text = nullptr;
    QLabel *m_failureNote = nullptr;
    // Shown while the message is longer than what is laid out.
    QPushButton *m_showMore = nullptr;
    qsizetype m_shownLength = longMessageStep;
};
