#pragma once

#include <QPushButton>

// A push button (a chip, a pill) whose one-line text, given less width than
// it needs, is cut with an ellipsis, the whole text in its tool tip (its own:
// empty while the text fits). It asks the layout for its whole text but can
// be squeezed to a few letters. An "&" is shown as itself, never a mnemonic.
class ElidingPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ElidingPushButton(const QString &text = QString(), QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    // What the button shows now, "&" single.
    QString shownText() const { return m_shownText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    void showText(const QString &text);
    int textWidth(const QString &text) const;
    // What the style adds around the text: padding, frame, icon.
    int chrome() const;

    QString m_fullText;
    QString m_shownText;
};
