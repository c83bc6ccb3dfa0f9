/*
 * Builds the Personalization tab: a preference box bound both ways to the draft, above a memory
 * list with a load-failure line and an empty-list text. Every change in the box goes into the
 * draft. The draft's text and state signals come back into showPreferences, which rewrites the box
 * only when it differs. Memory rows are built lazily. revealUpTo turns a visible bottom edge into
 * a row count using an estimated row height, and buildRowsUpTo asks the list for the rows still
 * missing. The two labels follow the editor's load state and its removals.
 */
#include "Features/Settings/Views/SettingsPopupPersonalizationTab.h"

#include "Features/Settings/Models/MemoryListEditor.h"
#include "Features/Settings/Views/MemoryListView.h"
#include "Features/Settings/Views/SettingsPopupDraft.h"
#include "Features/Settings/Views/SettingsPopupStyle.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Rows are built this far below what shows, and at least this many at first.
constexpr int kBuildMargin = 600;
// Used only to turn pixels into a row count; real rows may be taller or shorter.
constexpr int kEstimatedRowHeight = 40;
constexpr int kFirstRows = 20;

} // namespace

SettingsPopupPersonalizationTab::SettingsPopupPersonalizationTab(SettingsPopupDraft &draft, MemoryListEditor &memories,
                                                                 QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_memories(memories)
{
    setObjectName(u"personalizationTab"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto *preferences = new QWidget(this);
    auto *preferencesColumn = new QVBoxLayout(preferences);
    preferencesColumn->setContentsMargins(0, 0, 0, 0);
    preferencesColumn->setSpacing(8);
    preferencesColumn->addWidget(SettingsPopupStyle::sectionLabel(tr("Preferences"), preferences));
    m_preferences = new QPlainTextEdit(preferences);
    m_preferences->setObjectName(u"preferenceField"_s);
    m_preferences->setAccessibleName(tr("Preferences"));
    // Tab moves on instead of typing into the JSON.
    m_preferences->setTabChangesFocus(true);
    // Fixed height with no scroll bars, so long preferences scroll by the caret.
    m_preferences->setFixedHeight(120);
    m_preferences->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preferences->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_preferences->setStyleSheet(u"QPlainTextEdit { background: transparent; color: white; font-size: 16px; border: "_s
                                 + SettingsPopupStyle::controlBorder() + u"; border-radius: 4px; padding: 8px 12px; }"_s);
    m_preferences->document()->setDocumentMargin(0);
    preferencesColumn->addWidget(m_preferences);
    // The placeholder is a child of the box itself, drawn over its text area. It ignores the
    // mouse, so clicks reach the editor under it.
    m_preferencesPlaceholder = new QLabel(tr("You can add preferences about how you like things to be done..."),
                                          m_preferences);
    m_preferencesPlaceholder->setObjectName(u"preferencePlaceholder"_s);
    m_preferencesPlaceholder->setStyleSheet(u"color: rgba(255, 255, 255, 0.4); font-size: 16px;"_s);
    m_preferencesPlaceholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_preferencesPlaceholder->move(16, 12);
    m_preferencesPlaceholder->adjustSize();
    m_preferencesFailed = new QLabel(tr("Failed to load preferences"), preferences);
    m_preferencesFailed->setObjectName(u"preferencesLoadFailed"_s);
    m_preferencesFailed->setStyleSheet(u"color: #ff6b6b; font-size: 12px;"_s);
    preferencesColumn->addWidget(m_preferencesFailed);
    column->addWidget(preferences);

    auto *memorySection = new QWidget(this);
    auto *memoryColumn = new QVBoxLayout(memorySection);
    memoryColumn->setContentsMargins(0, 0, 0, 0);
    memoryColumn->setSpacing(8);
    memoryColumn->addWidget(SettingsPopupStyle::sectionLabel(tr("Memories"), memorySection));
    m_loadFailed = new QLabel(tr("Couldn't load memories"), memorySection);
    m_loadFailed->setObjectName(u"memoriesLoadFailed"_s);
    m_loadFailed->setStyleSheet(u"color: #ff6b6b; font-size: 12px;"_s);
    memoryColumn->addWidget(m_loadFailed);
    // The list is built from the shared editor, so it sees the same memories and signals this tab
    // listens to.
    m_list = new MemoryListView(m_memories, MemoryRowView::popupStyle(), memorySection);
    memoryColumn->addWidget(m_list);
    m_emptyText = new QLabel(tr("Kestrin will generate memories as you interact with the app"), memorySection);
    m_emptyText->setObjectName(u"memoriesEmptyText"_s);
    m_emptyText->setStyleSheet(u"color: rgba(255, 255, 255, 0.4); font-size: 14px; padding: 10px 12px;"_s);
    memoryColumn->addWidget(m_emptyText);
    column->addWidget(memorySection);

    // This also fires when showPreferences writes the draft's text, and then it sets the draft to
    // the value it already holds.
    connect(m_preferences, &QPlainTextEdit::textChanged, this,
            [this] { m_draft.setPreferenceText(m_preferences->toPlainText()); });
    connect(&m_draft, &SettingsPopupDraft::preferenceTextChanged, this, &SettingsPopupPersonalizationTab::showPreferences);
    connect(&m_draft, &SettingsPopupDraft::preferencesStateChanged, this,
            &SettingsPopupPersonalizationTab::showPreferences);
    showPreferences();

    // When the list drops its rows, the first batch is built again and the labels are redone.
    connect(m_list, &MemoryListView::rowsReset, this, &SettingsPopupPersonalizationTab::buildFirstRows);
    // After the list has dropped the row: "no memories" may now be true.
    connect(&m_memories, &MemoryListEditor::memoryRemoved, this, &SettingsPopupPersonalizationTab::showLoadState);
    connect(&m_memories, &MemoryListEditor::loadStateChanged, this, &SettingsPopupPersonalizationTab::showLoadState);
    // The first build also sets the failure and empty labels.
    buildFirstRows();
}

int SettingsPopupPersonalizationTab::builtRowCount() const
{
    return m_list->builtRowCount();
}

// Keeps the lowest bottom edge seen so far, so scrolling back up never lowers the target. Example:
// bottom 500 with the list top at 200 gives (500 + 600 - 200) / 40 + 1 = 23 rows.
void SettingsPopupPersonalizationTab::revealUpTo(int bottom)
{
    m_shownBottom = std::max(m_shownBottom, bottom);
    // The list's top is measured in the tab's coordinates, the same ones as bottom.
    const int listTop = m_list->mapTo(this, QPoint(0, 0)).y();
    buildRowsUpTo((m_shownBottom + kBuildMargin - listTop) / kEstimatedRowHeight + 1);
}

void SettingsPopupPersonalizationTab::showPreferences()
{
    const QString text = m_draft.preferenceText();
    if (m_preferences->toPlainText() != text)
        m_preferences->setPlainText(text);
    // The placeholder follows the draft's text, not the box's, so it also covers a load that
    // brings back nothing.
    m_preferencesPlaceholder->setVisible(text.isEmpty());
    const bool failed = m_draft.preferencesState() == SettingsPopupDraft::PreferencesState::failed;
    // Nothing typed here could be saved, so nothing may be typed.
    m_preferences->setReadOnly(failed);
    m_preferencesFailed->setVisible(failed);
}

void SettingsPopupPersonalizationTab::showLoadState()
{
    m_loadFailed->setVisible(m_memories.lastLoadFailed());
    // "No memories" only when a fetch said so.
    m_emptyText->setVisible(m_memories.hasLoaded() && !m_memories.lastLoadFailed() && m_memories.memories().isEmpty());
}

// First builds for the bottom edge already seen, then makes sure there are at least 20 rows, and
// then redoes the labels for the new state.
void SettingsPopupPersonalizationTab::buildFirstRows()
{
    revealUpTo(m_shownBottom);
    buildRowsUpTo(kFirstRows);
    showLoadState();
}

void SettingsPopupPersonalizationTab::buildRowsUpTo(int count)
{
    // Passes only the shortfall. It is zero or below when enough rows are already built.
    m_list->buildMore(count - m_list->builtRowCount());
}
