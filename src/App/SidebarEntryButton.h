#pragma once

#include <QAbstractButton>

#include <optional>

// One entry of the projects sidebar: a title, an optional count, and a
// capsule behind it while highlighted. The whole capsule takes clicks.
class SidebarEntryButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SidebarEntryButton(const QString &title, QWidget *parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    void setCount(std::optional<int> count);
    std::optional<int> count() const { return m_count; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_highlighted = false;
    std::optional<int> m_count;
};
