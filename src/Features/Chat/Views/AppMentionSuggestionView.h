#pragma once

#include "Utilities/Extensions/AppSuggestion.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>

class AppState;
class AppSuggestionRow;
class PopupEntranceEffect;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The list of @-mention candidates floating over the composer: the chat's
// people, then the apps, each under its heading. One row is highlighted; the
// pointer and the composer's navigation keys ("ChatInputUpArrow", ...,
// through the notification centre) move it, and Tab or Return chooses it.
// The highlight never wraps. While it is on screen with rows, the list
// observes those keys; hidden or empty, it observes nothing.
class AppMentionSuggestionView : public QWidget
{
    Q_OBJECT

public:
    using SelectHandler = std::function<void(const AppSuggestion &)>;
    using DismissHandler = std::function<void()>;

    AppMentionSuggestionView(AppState &appState, QList<AppSuggestion> suggestions, SelectHandler onSelect,
                             DismissHandler onDismiss, QWidget *parent = nullptr);
    ~AppMentionSuggestionView() override;

    // New rows for the same open list: the highlight stays where it was, even
    // past the last row (then nothing is highlighted).
    void setSuggestions(QList<AppSuggestion> suggestions);
    const QList<AppSuggestion> &suggestions() const noexcept { return m_suggestions; }
    // People first, then apps: the order on screen, which the highlight counts in.
    const QList<AppSuggestion> &orderedSuggestions() const noexcept { return m_ordered; }
    int selectedIndex() const noexcept { return m_selectedIndex; }
    bool isObservingKeys() const noexcept { return !m_observers.isEmpty(); }

    // Chooses the row at `index` of the screen order, as a click does.
    void select(qsizetype index);
    void chooseHighlighted();
    void moveHighlightUp();
    void moveHighlightDown();
    void dismiss();

    // The rows made so far, in screen order: the first `rowBatch`, more as
    // the list scrolls or the highlight moves down. New suggestions reuse
    // the rows (and headings) already made, so a keystroke makes no widgets.
    QList<AppSuggestionRow *> rows() const { return m_rows.first(m_rowsInUse); }
    static constexpr qsizetype rowBatch = 30;
    // The rounded panel itself; the widget around it leaves room for the shadow.
    QWidget *card() const noexcept { return m_card; }
    QScrollArea *scrollArea() const noexcept { return m_scrollArea; }

    static constexpr int maximumWidth = 280;
    static constexpr int minimumHeight = 40;
    static constexpr int maximumHeight = 280;
    static constexpr QMargins shadowMargins{16, 12, 16, 20};

Q_SIGNALS:
    void selectedIndexChanged(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildRows();
    void buildRows(qsizetype until);
    QLabel *makeHeading(const QString &text);
    void setSelectedIndex(int index);
    void updatePresence();
    void appear();
    void disappear();
    void setupKeyboardHandling();
    void cleanupKeyboardHandling();
    void fitHeight();

    AppState &m_appState;
    QList<AppSuggestion> m_suggestions;
    QList<AppSuggestion> m_ordered;
    SelectHandler m_onSelect;
    DismissHandler m_onDismiss;
    PopupEntranceEffect *m_entrance;
    QPointer<QPropertyAnimation> m_entranceAnimation; // while the list comes in
    QWidget *m_card;
    QScrollArea *m_scrollArea;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    QList<AppSuggestionRow *> m_rows; // the first m_rowsInUse show suggestions
    qsizetype m_rowsInUse = 0;
    QLabel *m_peopleHeading;
    QLabel *m_appsHeading;
    QList<QMetaObject::Connection> m_observers;
    int m_selectedIndex = 0;
    bool m_onScreen = false;
};
