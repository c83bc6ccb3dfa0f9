#include "Features/Chat/Views/AppMentionSuggestionView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

AppMentionSuggestionView::AppMentionSuggestionView(QList<AppSuggestion> suggestions, SelectHandler onSelect,
                                                   QWidget *parent)
    : QFrame(parent)
    , m_suggestions(std::move(suggestions))
    , m_onSelect(std::move(onSelect))
{
    setObjectName(u"AppMentionSuggestionView"_s);
    setFixedWidth(listWidth);
    setStyleSheet(u"#AppMentionSuggestionView { background: rgb(34, 32, 30); border: 1px solid rgba(255, 255, 255, 25);"
                  " border-radius: 10px; }"
                  " QPushButton { text-align: left; color: white; background: transparent; border: none;"
                  " padding: 5px 10px; border-radius: 6px; }"
                  " QPushButton:hover { background: rgba(255, 255, 255, 20); }"
                  " QLabel { color: rgba(255, 255, 255, 120); background: transparent; font-size: 11px; }"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    addSection(column, u"People"_s, true);
    addSection(column, u"Apps"_s, false);
}

void AppMentionSuggestionView::addSection(QVBoxLayout *column, const QString &title, bool people)
{
    bool headed = false;
    for (qsizetype index = 0; index < m_suggestions.size(); ++index) {
        const AppSuggestion &suggestion = m_suggestions.at(index);
        if (suggestion.isPerson != people)
            continue;
        if (!headed) {
            auto *heading = new QLabel(title, this);
            heading->setContentsMargins(10, 4, 10, 2);
            column->addWidget(heading);
            headed = true;
        }
        QString text = suggestion.displayName + u"  @"_s + suggestion.mentionText;
        if (!people && !suggestion.isConnected)
            text += u"  (not connected)"_s;
        auto *row = new QPushButton(text, this);
        row->setCursor(Qt::PointingHandCursor);
        row->setFocusPolicy(Qt::NoFocus);
        connect(row, &QPushButton::clicked, this, [this, index] { select(index); });
        column->addWidget(row);
    }
}

void AppMentionSuggestionView::select(qsizetype index)
{
    // Entries are numbered people first, then apps, as they are shown.
    QList<AppSuggestion> ordered;
    for (const AppSuggestion &suggestion : std::as_const(m_suggestions)) {
        if (suggestion.isPerson)
            ordered.append(suggestion);
    }
    for (const AppSuggestion &suggestion : std::as_const(m_suggestions)) {
        if (!suggestion.isPerson)
            ordered.append(suggestion);
    }
    if (index < 0 || index >= ordered.size() || !m_onSelect)
        return;
    m_onSelect(ordered.at(index));
}
