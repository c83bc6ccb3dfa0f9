#pragma once

#include "Utilities/Extensions/AppSuggestion.h"

#include <QFrame>
#include <QList>

#include <functional>

class QVBoxLayout;

// The list of @-mention candidates floating over the composer: the chat's
// people, then the apps, each under its heading. A click picks an entry;
// the list is used with the pointer.
class AppMentionSuggestionView : public QFrame
{
    Q_OBJECT

public:
    using SelectHandler = std::function<void(const AppSuggestion &)>;

    AppMentionSuggestionView(QList<AppSuggestion> suggestions, SelectHandler onSelect, QWidget *parent = nullptr);

    const QList<AppSuggestion> &suggestions() const noexcept { return m_suggestions; }
    // Picks the entry at `index` (people first, then apps), as a click does.
    void select(qsizetype index);

    static constexpr int listWidth = 280;

private:
    void addSection(QVBoxLayout *column, const QString &title, bool people);

    QList<AppSuggestion> m_suggestions;
    SelectHandler m_onSelect;
};
