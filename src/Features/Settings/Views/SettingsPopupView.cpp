/*
 * Hosts the settings panel: a blurred tab column on the left, and a content column with a header,
 * a divider and a scroll area holding both tabs, of which only the selected one shows. It creates
 * the draft, memory editor and audio switch models, hands them to the tabs, and starts their loads
 * once everything is wired. A save bar floats over the bottom of the content column, outside any
 * layout. The draft's signals slide it in or out, and placeSaveBar has to run on every resize and
 * animation step to keep it pinned. Scrolling and viewport resizes feed revealRows, which asks the
 * Personalization tab for more memory rows.
 */
#include "Features/Settings/Views/SettingsPopupView.h"

#include "Features/Settings/Models/AudioRecordingPermissionSwitch.h"
#include "Features/Settings/Models/MemoryListEditor.h"
#include "Features/Settings/Views/SettingsPopupDraft.h"
#include "Features/Settings/Views/SettingsPopupGeneralTab.h"
#include "Features/Settings/Views/SettingsPopupPersonalizationTab.h"
#include "Features/Settings/Views/SettingsPopupStyle.h"
#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SoftShadow.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/VisualEffectView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPanelWidth = 900;
constexpr int kPanelHeight = 600;
constexpr int kCornerRadius = 20;
constexpr int kShadowRadius = 40;
// 224 px of buttons plus the 16 px right margin that makeTabColumn gives the column.
constexpr int kTabColumnWidth = 224 + 16;
// Sets both the bar's geometry and the top edge that keepAboveSaveBar checks against.
constexpr int kSaveBarHeight = 46;
// What shows of the content between a focused field and the save bar.
constexpr int kFocusRoomAboveBar = 8;
// Room under the last item so that it scrolls clear of the save bar.
constexpr int kBottomPaddingWithBar = 120;
// Bottom padding of the scroll content while the save bar is hidden.
constexpr int kBottomPadding = 32;
// Shared by paintEvent and the content column's style sheet, so the rounded fill and the column
// match.
const QColor kContentBackground(30, 30, 32);

QString iconName(SettingsPopupView::SettingsTab tab)
{
    // Only two tabs exist, so anything but general gets the personalization icon.
    return tab == SettingsPopupView::SettingsTab::general ? u"slider.horizontal.3"_s : u"person.fill"_s;
}

} // namespace

// The three models are children of this panel and go with it. Both tabs get references to them.
SettingsPopupView::SettingsPopupView(SupabaseService &service, AppState &appState,
                                     ContinuousRecordingSwitch &coordinator, std::function<void()> onDismiss,
                                     QWidget *parent)
    : QWidget(parent)
    , m_onDismiss(std::move(onDismiss))
    , m_draft(new SettingsPopupDraft(service, &appState, this))
    , m_memories(new MemoryListEditor(service, MemoryListEditor::Place::popupTab, this))
    , m_audioSwitch(new AudioRecordingPermissionSwitch(service, coordinator, appState,
                                                       AudioRecordingPermissionSwitch::Place::popup, this))
{
    setObjectName(u"SettingsPopupView"_s);
    setAccessibleName(tr("Settings"));
    // 900 x 600 where the window has room; the layer under it shrinks it to
    // fit a smaller window, and the tab's content scrolls.
    setMaximumSize(kPanelWidth, kPanelHeight);
    resize(kPanelWidth, kPanelHeight);
    // Strong focus lets the panel itself hold keyboard focus, and so receive Escape.
    setFocusPolicy(Qt::StrongFocus);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeTabColumn());
    row->addWidget(makeContentColumn(), 1);

    // A field reached by Tab must not end up under the save bar, which lies
    // over the bottom of the scrolling content; checked once the scroll
    // area has brought it into view its own way.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Only widgets inside the scrolling content are checked. The zero timer runs the check
        // after the scroll area's own scroll-into-view, and QPointer turns a widget deleted in
        // between into null.
        if (now && m_scrollContent->isAncestorOf(now))
            QTimer::singleShot(0, this, [this, focused = QPointer<QWidget>(now)] { keepAboveSaveBar(focused); });
    });
    // All three draft signals feed one redraw of the bar.
    connect(m_draft, &SettingsPopupDraft::hasUnsavedChangesChanged, this, &SettingsPopupView::showSaveState);
    connect(m_draft, &SettingsPopupDraft::isSavingChanged, this, &SettingsPopupView::showSaveState);
    connect(m_draft, &SettingsPopupDraft::saveFailedChanged, this, &SettingsPopupView::showSaveState);
    // The first state is shown before any load, so the panel opens on the General tab with the bar
    // hidden.
    showSelectedTab();
    showSaveState();

    // The loads start last, after every connection is in place, so their results reach the views.
    m_draft->loadUserDetails();
    m_draft->loadPreferences();
    m_memories->loadMemories();
    m_audioSwitch->loadPermissions();
}

SettingsPopupView::~SettingsPopupView() = default;

QString SettingsPopupView::title(SettingsTab tab)
{
    return tab == SettingsTab::general ? u"General"_s : u"Personalization"_s;
}

void SettingsPopupView::paintShadow(QPainter &painter, const QRectF &panel)
{
    // Draws the panel's shadow with its corner radius, a 40 px spread and black at alpha 84, on a
    // painter and rectangle supplied by the caller.
    SoftShadow::paint(painter, panel, kCornerRadius, kShadowRadius, QColor(0, 0, 0, 84));
}

QWidget *SettingsPopupView::makeTabColumn()
{
    auto *backdrop = new VisualEffectView(VisualEffectView::Material::hudWindow,
                                          VisualEffectView::BlendingMode::withinWindow, this);
    backdrop->setFixedWidth(kTabColumnWidth);
    auto *backdropLayout = new QVBoxLayout(backdrop);
    backdropLayout->setContentsMargins(0, 0, 0, 0);
    // The tint darkens the blurred backdrop and holds the close button and the tab buttons.
    auto *tint = new QWidget(backdrop);
    tint->setObjectName(u"tabColumn"_s);
    tint->setAttribute(Qt::WA_StyledBackground);
    tint->setStyleSheet(u"#tabColumn { background: rgba(0, 0, 0, 0.6); }"_s);
    backdropLayout->addWidget(tint);

    auto *column = new QVBoxLayout(tint);
    column->setContentsMargins(0, 24, 16, 0);
    column->setSpacing(0);
    auto *close = new QPushButton(tint);
    close->setObjectName(u"closeSettingsButton"_s);
    close->setAccessibleName(tr("Close settings"));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setIcon(SymbolIcon::icon(u"xmark"_s, QColor(255, 255, 255, 153), 14));
    close->setIconSize(QSize(14, 14));
    close->setFixedSize(20, 20);
    close->setStyleSheet(u"QPushButton { background: transparent; border: none; }"_s);
    // Close goes through dismiss, the same path that Escape takes.
    connect(close, &QPushButton::clicked, this, &SettingsPopupView::dismiss);
    auto *closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(24 - 3, 0, 0, 0);
    closeRow->addWidget(close);
    closeRow->addStretch(1);
    column->addLayout(closeRow);
    column->addSpacing(40);

    // Buttons are appended in enum order. showSelectedTab maps index i back to SettingsTab(i), so
    // this order must match the enum's.
    for (const SettingsTab tab : {SettingsTab::general, SettingsTab::personalization}) {
        auto *button = new QPushButton(title(tab), tint);
        button->setObjectName(tab == SettingsTab::general ? u"generalTabButton"_s : u"personalizationTabButton"_s);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(16, 16));
        // Each button captures its own tab value for selectTab.
        connect(button, &QPushButton::clicked, this, [this, tab] { selectTab(tab); });
        auto *buttonRow = new QHBoxLayout;
        buttonRow->setContentsMargins(12, 0, 0, 0);
        buttonRow->addWidget(button);
        column->addLayout(buttonRow);
        m_tabButtons.append(button);
    }
    column->addStretch(1);
    return backdrop;
}

QWidget *SettingsPopupView::makeContentColumn()
{
    m_contentColumn = new QWidget(this);
    m_contentColumn->setObjectName(u"contentColumn"_s);
    m_contentColumn->setAttribute(Qt::WA_StyledBackground);
    m_contentColumn->setStyleSheet(u"#contentColumn { background: %1; }"_s.arg(kContentBackground.name()));
    auto *column = new QVBoxLayout(m_contentColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QLabel(m_contentColumn);
    m_header->setObjectName(u"settingsHeader"_s);
    m_header->setStyleSheet(u"color: white; font-size: 28px; padding: 32px 32px 24px 32px;"_s);
    column->addWidget(m_header);
    auto *dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(32, 0, 32, 0);
    dividerRow->addWidget(SettingsPopupStyle::divider(m_contentColumn));
    column->addLayout(dividerRow);

    m_scroll = new QScrollArea(m_contentColumn);
    m_scroll->setObjectName(u"settingsScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes the content follow the viewport's width. With no scroll bars, it
    // moves by wheel, focus or setValue.
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of its own for Tab: a control focused inside is scrolled into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(u"QScrollArea, #settingsScrollContent { background: transparent; }"_s);
    // Has no parent yet; setWidget below hands it to the scroll area.
    m_scrollContent = new QWidget;
    m_scrollContent->setObjectName(u"settingsScrollContent"_s);
    auto *content = new QVBoxLayout(m_scrollContent);
    content->setContentsMargins(32, 32, 32, kBottomPadding);
    content->setSpacing(24);
    // Both tabs are built once and only their visibility changes, so drafts typed into either tab
    // persist across switches.
    m_generalTab = new SettingsPopupGeneralTab(*m_draft, *m_audioSwitch, m_scrollContent);
    m_personalizationTab = new SettingsPopupPersonalizationTab(*m_draft, *m_memories, m_scrollContent);
    content->addWidget(m_generalTab);
    content->addWidget(m_personalizationTab);
    // The stretch keeps a short tab at the top.
    content->addStretch(1);
    m_scroll->setWidget(m_scrollContent);
    // With no fill, the content column's background shows through the viewport.
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    // Every scroll step may reveal rows that still need building.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &SettingsPopupView::revealRows);
    // Watches the viewport's resizes, which move the bar and change how much of the list shows.
    m_scroll->viewport()->installEventFilter(this);

    // The bar is a child of the content column but outside its layout; only placeSaveBar sets its
    // geometry.
    m_saveBar = makeSaveBar(m_contentColumn);
    return m_contentColumn;
}

// Builds the save bar: a failure text, plus Cancel and Save wired straight to the draft. An
// opacity effect and one 0-to-1 animation drive it, and the animation's value serves as both the
// opacity and the slide offset. The bar starts hidden.
QWidget *SettingsPopupView::makeSaveBar(QWidget *column)
{
    // A translucent material: the desktop offers no blur within a window,
    // so the rows scrolling under the bar show through a dark tint, enough
    // that its buttons stay readable.
    auto *bar = new QWidget(column);
    bar->setObjectName(u"saveBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(u"#saveBar { background: rgba(38, 38, 40, 0.82); border-top: "_s
                        + SettingsPopupStyle::controlBorder() + u"; }"_s);

    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    m_saveFailed = new QLabel(tr("Failed to save. Please try again."), bar);
    m_saveFailed->setObjectName(u"saveFailedMessage"_s);
    m_saveFailed->setStyleSheet(u"color: #ff6b6b; font-size: 12px;"_s);
    row->addWidget(m_saveFailed);
    row->addStretch(1);

    const QColor &quinary = KestrinTheme::kestrinRoseQuinary();
    const QColor &primary = KestrinTheme::kestrinRosePrimary();
    m_cancelButton = new QPushButton(tr("Cancel"), bar);
    m_cancelButton->setObjectName(u"cancelButton"_s);
    m_cancelButton->setAccessibleName(tr("Cancel changes"));
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    // Wider than its text needs where the text is short; never narrower.
    m_cancelButton->setMinimumWidth(72);
    m_cancelButton->setStyleSheet(
        u"QPushButton { color: white; font-size: 13px; font-weight: 500; padding: 6px 12px; border: none; "
        "border-radius: 14px; background: %1; } QPushButton:disabled { color: rgba(255, 255, 255, 0.45); }"_s.arg(
            SettingsPopupStyle::rgba(quinary.red(), quinary.green(), quinary.blue(), quinary.alphaF())));
    m_saveButton = new QPushButton(tr("Save"), bar);
    m_saveButton->setObjectName(u"saveButton"_s);
    m_saveButton->setAccessibleName(tr("Save settings"));
    m_saveButton->setCursor(Qt::PointingHandCursor);
    m_saveButton->setStyleSheet(
        u"QPushButton { color: black; font-size: 13px; font-weight: 500; padding: 6px 12px; border: none; "
        "border-radius: 14px; background: %1; } QPushButton:disabled { color: rgba(0, 0, 0, 0.5); background: %2; }"_s.arg(
            primary.name(), SettingsPopupStyle::rgba(primary.red(), primary.green(), primary.blue(), 0.5)));
    connect(m_cancelButton, &QPushButton::clicked, m_draft, &SettingsPopupDraft::cancelChanges);
    connect(m_saveButton, &QPushButton::clicked, m_draft, &SettingsPopupDraft::saveChanges);
    row->addWidget(m_cancelButton);
    row->addWidget(m_saveButton);

    auto *opacity = new QGraphicsOpacityEffect(bar);
    bar->setGraphicsEffect(opacity);
    // One animation runs both ways; slideSaveBar sets its direction.
    auto *slide = new QVariantAnimation(bar);
    slide->setDuration(200);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(0.0);
    slide->setEndValue(1.0);
    // Each step sets the opacity and the geometry from the same value, so the bar fades as it
    // slides.
    connect(slide, &QVariantAnimation::valueChanged, bar, [this, opacity](const QVariant &value) {
        opacity->setOpacity(value.toReal());
        placeSaveBar();
    });
    // m_saveBarShown is read at the end, so a bar hidden only after a backward run finishes.
    // stop() does not emit finished, so an interrupted slide-out never hides it.
    connect(slide, &QVariantAnimation::finished, bar, [this, bar] {
        if (!m_saveBarShown)
            bar->hide();
    });
    m_saveBarAnimation = slide;
    bar->hide();
    return bar;
}

void SettingsPopupView::selectTab(SettingsTab tab)
{
    // Choosing the current tab does nothing: no fade, and the scroll position is kept.
    if (tab == m_selectedTab)
        return;
    // The fade must grab the column before the switch, so that the picture shows the old tab.
    crossFadeTabs();
    m_selectedTab = tab;
    showSelectedTab();
}

void SettingsPopupView::crossFadeTabs()
{
    // Drops a fade still running so that two pictures never stack; delete on no match does
    // nothing.
    delete m_contentColumn->findChild<QLabel *>(u"tabCrossFade"_s, Qt::FindDirectChildrenOnly);
    // With the column not shown, the switch happens at once, with no picture.
    if (!m_contentColumn->isVisible())
        return;
    // A picture of the outgoing tab lies over the new one and fades away.
    auto *outgoing = new QLabel(m_contentColumn);
    outgoing->setObjectName(u"tabCrossFade"_s);
    outgoing->setAttribute(Qt::WA_TransparentForMouseEvents);
    outgoing->setPixmap(m_contentColumn->grab());
    outgoing->setGeometry(m_contentColumn->rect());
    auto *opacity = new QGraphicsOpacityEffect(outgoing);
    outgoing->setGraphicsEffect(opacity);
    outgoing->show();
    outgoing->raise();
    // The save bar is raised above the picture so that it does not fade with the old tab.
    if (m_saveBar->isVisible())
        m_saveBar->raise();
    auto *fade = new QPropertyAnimation(opacity, "opacity", outgoing);
    fade->setDuration(KestrinAnimations::standardDurationMs);
    fade->setEasingCurve(KestrinAnimations::easeInOut());
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // The animation is a child of the picture, so deleting the picture when the fade ends removes
    // both.
    connect(fade, &QPropertyAnimation::finished, outgoing, &QObject::deleteLater);
    fade->start();
}

void SettingsPopupView::showSelectedTab()
{
    // Sets the header, shows one tab and restyles every button for its selected or plain state.
    m_header->setText(title(m_selectedTab));
    m_generalTab->setVisible(m_selectedTab == SettingsTab::general);
    m_personalizationTab->setVisible(m_selectedTab == SettingsTab::personalization);
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        const auto tab = SettingsTab(i);
        const bool selected = tab == m_selectedTab;
        QPushButton *button = m_tabButtons.at(i);
        button->setIcon(SymbolIcon::icon(iconName(tab), selected ? QColor(Qt::white) : QColor(255, 255, 255, 128), 16));
        button->setStyleSheet(
            u"QPushButton { text-align: left; font-size: 15px; padding: 12px 16px; border: none; border-radius: 8px; "
            "color: %1; font-weight: %2; background: %3; }"_s.arg(
                selected ? u"white"_s : u"rgba(255, 255, 255, 0.7)"_s, selected ? u"500"_s : u"400"_s,
                selected ? u"rgba(255, 255, 255, 0.1)"_s : u"transparent"_s));
    }
    // setValue emits nothing when the value is already 0, so revealRows is called directly as
    // well.
    m_scroll->verticalScrollBar()->setValue(0);
    revealRows();
}

void SettingsPopupView::showSaveState()
{
    // Both buttons are disabled while saving. The bar slides only when hasUnsavedChanges differs
    // from what shows, so repeated signals do not restart the animation.
    m_saveButton->setEnabled(!m_draft->isSaving());
    m_cancelButton->setEnabled(!m_draft->isSaving());
    m_saveFailed->setVisible(m_draft->saveFailed());
    if (m_draft->hasUnsavedChanges() != m_saveBarShown)
        slideSaveBar(m_draft->hasUnsavedChanges());
}

void SettingsPopupView::slideSaveBar(bool shown)
{
    // With the bar shown, the content gets 120 px of bottom padding so the last item can scroll
    // clear of it; otherwise it gets 32.
    m_saveBarShown = shown;
    auto *content = static_cast<QVBoxLayout *>(m_scrollContent->layout());
    const QMargins margins = content->contentsMargins();
    content->setContentsMargins(margins.left(), margins.top(), margins.right(),
                                shown ? kBottomPaddingWithBar : kBottomPadding);
    // A run in progress stops before the direction flips. Forward runs 0 to 1 and slides the bar
    // in; Backward runs 1 to 0 and slides it out.
    m_saveBarAnimation->stop();
    m_saveBarAnimation->setDirection(shown ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (shown) {
        // Shown before the run so the first frame is visible, and raised above the tab content and
        // any fade picture.
        m_saveBar->show();
        m_saveBar->raise();
    }
    m_saveBarAnimation->start();
    // Placed at once so the geometry is right before the first animation step.
    placeSaveBar();
}

void SettingsPopupView::keepAboveSaveBar(QWidget *focused)
{
    // Does nothing when the bar is hidden, the widget is gone, or the widget is not visible, e.g.
    // on the other tab.
    if (!focused || !m_saveBarShown || !focused->isVisible())
        return;
    QWidget *viewport = m_scroll->viewport();
    // Example: a column 600 high with the viewport starting at column y 100 gives barTop 554 - 100
    // = 454 in viewport coordinates. A field ending at 470 gives bottom 478, so the content
    // scrolls by 24.
    const int barTop = viewport->mapFrom(m_contentColumn, QPoint(0, m_contentColumn->height() - kSaveBarHeight)).y();
    const int bottom = focused->mapTo(viewport, QPoint(0, focused->height())).y() + kFocusRoomAboveBar;
    if (bottom > barTop)
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->value() + bottom - barTop);
}

void SettingsPopupView::placeSaveBar()
{
    // progress 0 puts the bar one height below the column's bottom, where the column clips it; 1
    // puts it flush with the bottom. Example: height 600 and progress 0.5 give 554 + 23 = 577.
    const qreal progress = m_saveBarAnimation->currentValue().toReal();
    const int width = m_contentColumn->width();
    const int top = m_contentColumn->height() - kSaveBarHeight;
    m_saveBar->setGeometry(0, top + qRound((1.0 - progress) * kSaveBarHeight), width, kSaveBarHeight);
}

void SettingsPopupView::revealRows()
{
    // Only the Personalization tab builds rows lazily.
    if (m_selectedTab != SettingsTab::personalization)
        return;
    // Converts the shown bottom edge from scroll-content coordinates to the tab's, as revealUpTo
    // expects. Example: scroll value 300, viewport 450 and tab y 32 give 718.
    const int shownBottom = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height();
    m_personalizationTab->revealUpTo(shownBottom - m_personalizationTab->y());
}

void SettingsPopupView::dismiss()
{
    // The callback may be empty; then closing does nothing here.
    if (m_onDismiss)
        m_onDismiss();
}

void SettingsPopupView::keyPressEvent(QKeyEvent *event)
{
    // Escape reaches here from the controls inside the panel as well.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsPopupView::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from propagating to the parent, so clicks inside the panel stay
    // in the panel.
    event->accept();
}

void SettingsPopupView::paintEvent(QPaintEvent *)
{
    // Fills the rounded panel shape in the content colour behind both columns, antialiased.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, kContentBackground);
}

void SettingsPopupView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The columns are square; the panel's rounded outline cuts them (as a
    // child of the window; a window of its own keeps its frame).
    if (!isWindow()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    // The bar is placed again as the panel's size changes.
    placeSaveBar();
}

bool SettingsPopupView::eventFilter(QObject *watched, QEvent *event)
{
    // A viewport resize changes both where the bar sits and how far down the list shows.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        placeSaveBar();
        revealRows();
    }
    return QWidget::eventFilter(watched, event);
}
