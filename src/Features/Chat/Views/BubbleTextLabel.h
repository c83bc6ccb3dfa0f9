#pragma once

#include <QLabel>

// The text of a message bubble. A wrapping QLabel guesses a narrow, squarish
// shape; this one asks for the width its text needs on one line per
// paragraph, up to the room the bubble has, so short messages stay on one
// line and long ones fill the row before they wrap.
class BubbleTextLabel : public QLabel
{
    Q_OBJECT

public:
    explicit BubbleTextLabel(QWidget *parent = nullptr);

    void setRichText(const QString &html);
    // The widest the text may be; the bubble sets it from its row's width.
    void setAvailableWidth(int width);

    // The width of the text without wrapping.
    int idealWidth() const noexcept { return m_idealWidth; }
    // The width the text takes in a bubble of `available` text width.
    int widthFor(int available) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void measure();

    int m_idealWidth = 0;
    int m_availableWidth = QWIDGETSIZE_MAX;
};
