#pragma once

#include "Utilities/Extensions/AppSuggestion.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QLabel;
class QVariantAnimation;

// One entry of the mention list: the person's or app's icon and display
// name. Disconnected apps are dimmed. The row knows whether it is the
// highlighted one; the list decides which is. The list keeps its rows and
// hands them new suggestions as the query changes.
class AppSuggestionRow : public QWidget
{
    Q_OBJECT

public:
    AppSuggestionRow(AppState &appState, AppSuggestion suggestion, bool isSelected, std::function<void()> onTap,
                     QWidget *parent = nullptr);

    const AppSuggestion &suggestion() const noexcept { return m_suggestion; }
    // Shows another suggestion, as a new row would: no fade, its own icon.
    void setSuggestion(AppSuggestion suggestion, bool isSelected);
    bool isSelected() const noexcept { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovering() const noexcept { return m_isHovering; }
    // The fill the row settles on: rose when highlighted, a faint white while
    // the pointer is over it, else none.
    QColor targetBackground() const;
    QColor textColor() const;
    QLabel *nameLabel() const noexcept { return m_name; }
    // What the icon shows now: "image" for a downloaded or cached icon, else
    // the symbol's name.
    QString iconDescription() const;

    // The symbol and colour for an app without an icon of its own, chosen by
    // keywords in its name.
    static QString defaultIconName(const QString &appName);
    static QColor defaultIconColor(const QString &appName);

    static constexpr int iconSize = 16;

Q_SIGNALS:
    void hovered();

protected:
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadIcon();
    void refreshIcon();
    void animateBackground();
    void applyTextColor();
    void setIconPixmap(const QString &key, const std::function<QPixmap()> &draw);

    AppState &m_appState;
    AppSuggestion m_suggestion;
    std::function<void()> m_onTap;
    QLabel *m_icon;
    QLabel *m_name;
    QVariantAnimation *m_backgroundAnimation;
    QColor m_background = Qt::transparent;
    std::optional<QImage> m_iconImage;
    QColor m_appliedTextColor;
    // What the icon label shows, so an unchanged icon is not drawn again.
    QString m_iconKey;
    bool m_isSelected = false;
    bool m_isHovering = false;
    bool m_iconRequested = false;
};
