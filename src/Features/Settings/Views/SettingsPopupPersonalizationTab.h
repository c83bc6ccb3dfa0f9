#pragma once

#include <QWidget>

class MemoryListEditor;
class MemoryListView;
class QLabel;
class QPlainTextEdit;
class SettingsPopupDraft;

// The settings popup's Personalization tab: the preference field, bound to
// the popup's draft, over the user's memories. Memory rows are built as the
// list scrolls into view (the popup tells how far it shows), and a change
// touches only the row concerned.
class SettingsPopupPersonalizationTab : public QWidget
{
    Q_OBJECT

public:
    SettingsPopupPersonalizationTab(SettingsPopupDraft &draft, MemoryListEditor &memories, QWidget *parent = nullptr);

    // The tab shows down to `bottom` (in its own coordinates): rows are built
    // to a screen's height past it.
    void revealUpTo(int bottom);
    int builtRowCount() const;

private:
    void showPreferences();
    void showLoadState();
    void buildFirstRows();
    void buildRowsUpTo(int count);

    SettingsPopupDraft &m_draft;
    MemoryListEditor &m_memories;
    QPlainTextEdit *m_preferences;
    QLabel *m_preferencesPlaceholder;
    QLabel *m_preferencesFailed;
    MemoryListView *m_list;
    QLabel *m_emptyText;
    QLabel *m_loadFailed;
    int m_shownBottom = 0;
};
