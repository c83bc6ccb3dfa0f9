#pragma once

#include <QLabel>

// A one-line plain-text label that, given less width than its text needs,
// shows the text cut with an ellipsis and the whole of it as its tool tip
// (the tool tip is its own: empty while the text fits).
// It asks the layout for its whole text but can be squeezed to a few letters.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    bool isElided() const { return text() != m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    int textWidth(const QString &text) const;

    QString m_fullText;
};
