#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;

// A popup's menu row: optional icon, title, and, when the row is selected and
// it shows one, a rose check mark. The whole row takes clicks; its background
// follows the pointer with a short fade.
class PopupRowButton : public QAbstractButton
{
    Q_OBJECT

public:
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_isHovered; }
    const QString &iconName() const { return m_iconName; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    PopupRowButton(const QString &title, const QString &iconName, bool isSelected, bool showsCheckmark,
                   std::function<void()> action, QWidget *parent);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    QFont titleFont() const;

    const QString m_iconName;
    const bool m_showsCheckmark;
    bool m_isSelected;
    bool m_isHovered = false;
    qreal m_hoverAmount = 0.0;
    QVariantAnimation *m_hoverAnimation;
};
