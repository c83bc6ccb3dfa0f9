#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

#include <functional>
#include <optional>

class AppState;
class AppItem;
class QVariantAnimation;

// A small capsule offering a ready-made task with the icon of the app it
// involves: the app's own icon when the user's app list knows the app, else
// a symbol chosen from the app name.
class SuggestionChipWithIcon : public QAbstractButton
{
    Q_OBJECT

public:
    SuggestionChipWithIcon(AppState &appState, const QString &text, const QString &appName,
                           std::function<void()> action, QWidget *parent = nullptr);

    const QString &suggestionText() const { return m_text; }
    const QString &appName() const { return m_appName; }
    // The chip keeps its place while the row rotates its suggestions; a new
    // app name drops the old icon and looks again.
    void setSuggestion(const QString &text, const QString &appName);
    // What a click runs from now on.
    void setAction(std::function<void()> action);

    // The symbol and colour an app name gets without an icon.
    static QString defaultIcon(const QString &appName);
    static QColor defaultIconColor(const QString &appName);

    // The app of the user's list that the chip stands for, if any.
    std::optional<AppItem> matchingApp() const;
    std::optional<QImage> cachedIconForApp() const;
    // The icon drawn now: the loaded one, else the cached one; none: the symbol.
    std::optional<QImage> shownIcon() const;
    bool isHovered() const { return m_isHovered; }

    // Squeezed below its whole text, the chip shows the text cut with an
    // ellipsis, the whole of it in its tool tip.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // An icon arrived (or was dropped).
    void iconChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadIcon();
    void refreshShownText();
    int textRoom() const;
    QFont textFont() const;

    AppState &m_appState;
    QString m_text;
    QString m_appName;
    std::function<void()> m_action;
    std::optional<QImage> m_iconImage;
    bool m_isHovered = false;
    qreal m_hoverAmount = 0.0;
    QVariantAnimation *m_hoverAnimation = nullptr;
    qsizetype m_seenAppCount = -1;
    // Bumped on every change of app name, so a late icon of the old app is dropped.
    quint64 m_iconGeneration = 0;
};
