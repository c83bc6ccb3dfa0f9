#pragma once

#include <QWidget>

#include <optional>

class QScrollArea;

// The rounded near-black panel that holds a popup's rows: 12 px insets inside
// a fixed width, a faint rose hairline and a soft shadow. Without a height
// limit it grows with its rows; with one, taller rows scroll (no scroll bar).
class PopupContainer : public QWidget
{
    Q_OBJECT

public:
    // Takes ownership of `content`.
    PopupContainer(QWidget *content, int width, std::optional<int> maxHeight = std::nullopt, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The scroller when a height limit was given, else null.
    QScrollArea *scrollArea() const { return m_scrollArea; }

    static constexpr int inset = 12;
    static constexpr int cornerRadius = 12;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitScrollHeight();

    QWidget *m_content;
    QScrollArea *m_scrollArea = nullptr;
    const std::optional<int> m_maxHeight;
};
