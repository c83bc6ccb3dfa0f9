#pragma once

#include <QList>
#include <QWidget>

#include <optional>

class MemoryListEditor;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class SettingsPopupDraft;
class SettingsPopupMemoryRow;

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
    int builtRowCount() const { return int(m_rows.size()); }

private:
    void showPreferences();
    void showLoadState();
    void rebuildRows();
    void buildRowsUpTo(int count);
    SettingsPopupMemoryRow *makeRow(int index);
    void changeRow(int index);
    void removeRow(int index);
    void showEditing(const std::optional<QString> &previousId, const std::optional<QString> &currentId);

    SettingsPopupDraft &m_draft;
    MemoryListEditor &m_memories;
    QPlainTextEdit *m_preferences;
    QLabel *m_preferencesPlaceholder;
    QLabel *m_preferencesFailed;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QLabel *m_emptyText;
    QLabel *m_loadFailed;
    QList<SettingsPopupMemoryRow *> m_rows;
    int m_shownBottom = 0;
};
