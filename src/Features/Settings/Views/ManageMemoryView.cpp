#include "Features/Settings/Views/ManageMemoryView.h"

#include "Features/Settings/Models/MemoryListEditor.h"
#include "Features/Settings/Views/MemoryListView.h"
#include "Features/Settings/Views/PanelPillButton.h"
#include "Features/Settings/Views/SettingsPanelHeader.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Rows built at first and added each time the list nears its end: more than
// the panel shows at once, so scrolling finds rows ready.
constexpr int rowBatch = 24;

} // namespace

ManageMemoryView::ManageMemoryView(MemoryListEditor &editor, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_onDismiss(std::move(onDismiss))
    , m_scroll(new QScrollArea(this))
{
    setObjectName(u"ManageMemoryView"_s);
    auto *panel = new QVBoxLayout(this);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);

    auto *done = new PanelPillButton(tr("Done"), this);
    done->setObjectName(u"memoryDoneButton"_s);
    done->setAccessibleName(tr("Close Memory"));
    connect(done, &PanelPillButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    m_header = new SettingsPanelHeader(
        tr("Memory"), tr("Kestrin will keep on generating memories as you interact with the app"), done, this);
    m_header->errorLabel()->setObjectName(u"memoryLoadFailedLabel"_s);
    panel->addWidget(m_header);

    m_list = new MemoryListView(m_editor, MemoryRowView::panelStyle(), m_scroll);
    m_list->setContentsMargins(20, 16, 20, 16);
    m_scroll->setWidget(m_list);
    // The panel's own background shows behind the rows.
    m_list->setAutoFillBackground(false);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of its own for Tab: a row's button focused inside is scrolled into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_scroll->viewport()->setAutoFillBackground(false);
    panel->addWidget(m_scroll, 1);

    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ManageMemoryView::buildMoreWhenNearEnd);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ManageMemoryView::buildMoreWhenNearEnd);
    connect(m_list, &MemoryListView::rowsReset, this, [this] { m_list->buildMore(rowBatch); });
    connect(&m_editor, &MemoryListEditor::loadStateChanged, this, &ManageMemoryView::showLoadState);

    // What the window already holds shows at once; the fetch replaces it.
    m_list->buildMore(rowBatch);
    m_editor.loadMemories();
}

int ManageMemoryView::builtRowCount() const
{
    return m_list->builtRowCount();
}

MemoryRowView *ManageMemoryView::rowAt(int index) const
{
    return m_list->rowAt(index);
}

void ManageMemoryView::buildMoreWhenNearEnd()
{
    if (m_list->isFullyBuilt())
        return;
    // Within a screen of the end: the next rows are about to be needed.
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->maximum() - bar->value() <= m_scroll->viewport()->height())
        m_list->buildMore(rowBatch);
}

void ManageMemoryView::showLoadState()
{
    // A failure of an earlier fetch is not repeated while a new one runs.
    const bool failed = m_editor.lastLoadFailed() && !m_editor.isLoading();
    m_header->setErrorText(failed ? tr("Couldn't load memories") : QString());
}
