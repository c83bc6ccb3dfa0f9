#include "Features/Chat/Views/AppMentionSuggestionView.h"

#include "Features/Chat/Views/AppSuggestionRow.h"
#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/PopupEntranceEffect.h"
#include "UI/DesignSystem/ThemeManager.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The rounded near-black panel behind the rows.
class SuggestionCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, KestrinTheme::kestrinMarvoBlack());
        painter.setPen(QPen(KestrinTheme::withOpacity(KestrinTheme::kestrinRoseQuaternary(), 1.5), 1.0));
        painter.drawPath(shape);
    }
};

} // namespace

AppMentionSuggestionView::AppMentionSuggestionView(AppState &appState, QList<AppSuggestion> suggestions,
                                                   SelectHandler onSelect, DismissHandler onDismiss,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_onSelect(std::move(onSelect))
    , m_onDismiss(std::move(onDismiss))
    , m_entrance(new PopupEntranceEffect(0.95, this))
{
    setObjectName(u"AppMentionSuggestionView"_s);
    setAttribute(Qt::WA_TranslucentBackground);

    m_card = new SuggestionCard(this);
    m_card->setMaximumWidth(maximumWidth);
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    m_card->setGraphicsEffect(shadow);

    m_scrollArea = new QScrollArea(m_card);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_column = new QWidget;
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 6, 0, 6);
    m_columnLayout->setSpacing(0);
    m_scrollArea->setWidget(m_column);
    // Near the end of the rows made so far, make the next batch.
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_scrollArea->verticalScrollBar()->maximum() - 2 * maximumHeight)
            buildRows(m_rowsInUse + rowBatch);
    });
    // Made once, in screen order; shown where the list has their kind.
    m_peopleHeading = makeHeading(u"People"_s);
    m_appsHeading = makeHeading(u"Apps"_s);
    // setWidget() turns the fill on; the card's own colour must show through.
    m_column->setAutoFillBackground(false);

    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(m_scrollArea);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowMargins);
    layout->addWidget(m_card);

    // The card carries the shadow, so the entrance sits on this wrapper and
    // takes the shadow along.
    m_entrance->setProgress(0.0);
    setGraphicsEffect(m_entrance);

    setSuggestions(std::move(suggestions));
}

AppMentionSuggestionView::~AppMentionSuggestionView()
{
    cleanupKeyboardHandling();
}

void AppMentionSuggestionView::setSuggestions(QList<AppSuggestion> suggestions)
{
    m_suggestions = std::move(suggestions);
    m_ordered.clear();
    for (const AppSuggestion &suggestion : std::as_const(m_suggestions)) {
        if (suggestion.isPerson)
            m_ordered.append(suggestion);
    }
    for (const AppSuggestion &suggestion : std::as_const(m_suggestions)) {
        if (!suggestion.isPerson)
            m_ordered.append(suggestion);
    }
    rebuildRows();
    updatePresence();
}

void AppMentionSuggestionView::rebuildRows()
{
    // The layout is refilled; the widgets stay and are handed the new
    // suggestions by position.
    while (QLayoutItem *item = m_columnLayout->takeAt(0))
        delete item;
    m_columnLayout->addStretch(1);
    const qsizetype previouslyInUse = m_rowsInUse;
    m_rowsInUse = 0;
    // Only the rows near the top are shown now; scrolling or the keys show
    // the rest, so a keystroke costs the same however many apps match.
    buildRows(rowBatch);
    // A heading whose kind is not among the rows shown waits hidden.
    for (QLabel *heading : {m_peopleHeading, m_appsHeading}) {
        if (m_columnLayout->indexOf(heading) < 0)
            heading->hide();
    }
    for (qsizetype index = m_rowsInUse; index < previouslyInUse; ++index)
        m_rows.at(index)->hide();
    fitHeight();
}

QLabel *AppMentionSuggestionView::makeHeading(const QString &text)
{
    auto *heading = new QLabel(text, m_column);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setStyleSheet(u"color: %1; background: transparent;"_s.arg(
        ThemeManager::shared().colors().tertiaryText.name(QColor::HexArgb)));
    heading->hide();
    return heading;
}

void AppMentionSuggestionView::buildRows(qsizetype until)
{
    until = std::min(until, m_ordered.size());
    if (m_rowsInUse >= until)
        return;
    const bool hasPeople = !m_ordered.isEmpty() && m_ordered.constFirst().isPerson;
    for (qsizetype index = m_rowsInUse; index < until; ++index) {
        const AppSuggestion &suggestion = m_ordered.at(index);
        // The list is people first, then apps: each kind gets a heading.
        if (index == 0 || m_ordered.at(index - 1).isPerson != suggestion.isPerson) {
            QLabel *heading = suggestion.isPerson ? m_peopleHeading : m_appsHeading;
            heading->setContentsMargins(12, suggestion.isPerson || !hasPeople ? 6 : 8, 12, 4);
            m_columnLayout->insertWidget(m_columnLayout->count() - 1, heading);
            heading->show();
        }
        AppSuggestionRow *row = nullptr;
        if (index < m_rows.size()) {
            row = m_rows.at(index);
            row->setSuggestion(suggestion, index == m_selectedIndex);
        } else {
            row = new AppSuggestionRow(m_appState, suggestion, index == m_selectedIndex,
                                       [this, index] { select(index); }, m_column);
            connect(row, &AppSuggestionRow::hovered, this, [this, index] { setSelectedIndex(int(index)); });
            m_rows.append(row);
        }
        m_columnLayout->insertWidget(m_columnLayout->count() - 1, row);
        // Shown now, not on the next turn, so the layout places it at once.
        row->show();
        ++m_rowsInUse;
    }
}

void AppMentionSuggestionView::fitHeight()
{
    m_columnLayout->activate();
    const int wanted = m_column->sizeHint().height();
    m_card->setFixedHeight(std::clamp(wanted, minimumHeight, maximumHeight));
    adjustSize();
}

void AppMentionSuggestionView::setSelectedIndex(int index)
{
    if (m_selectedIndex == index)
        return;
    // A highlight that moves while the list comes in ends the entrance, so
    // the rows it repaints show (see appear()).
    if (m_entranceAnimation)
        m_entranceAnimation->setCurrentTime(m_entranceAnimation->totalDuration());
    m_selectedIndex = index;
    for (int row = 0; row < m_rowsInUse; ++row)
        m_rows.at(row)->setSelected(row == index);
    if (index >= 0 && index < m_ordered.size()) {
        if (index >= m_rowsInUse)
            buildRows(index + rowBatch);
        // Rows made since the last layout get their places now, so the
        // highlighted one can be scrolled to.
        m_columnLayout->activate();
        if (m_column->height() < m_column->sizeHint().height())
            m_column->resize(m_column->width(), m_column->sizeHint().height());
        m_rows.at(index)->setSelected(true);
        m_scrollArea->ensureWidgetVisible(m_rows.at(index), 0, 0);
    }
    Q_EMIT selectedIndexChanged(index);
}

void AppMentionSuggestionView::select(qsizetype index)
{
    if (index < 0 || index >= m_ordered.size() || !m_onSelect)
        return;
    // The handler may close and delete the list: it gets its own copy.
    const AppSuggestion chosen = m_ordered.at(index);
    m_onSelect(chosen);
}

void AppMentionSuggestionView::chooseHighlighted()
{
    // A list that shrank under the highlight has nothing to choose.
    select(m_selectedIndex);
}

void AppMentionSuggestionView::moveHighlightUp()
{
    if (m_selectedIndex > 0)
        setSelectedIndex(m_selectedIndex - 1);
}

void AppMentionSuggestionView::moveHighlightDown()
{
    if (m_selectedIndex < m_ordered.size() - 1)
        setSelectedIndex(m_selectedIndex + 1);
}

void AppMentionSuggestionView::dismiss()
{
    if (m_onDismiss)
        m_onDismiss();
}

void AppMentionSuggestionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        updatePresence();
}

void AppMentionSuggestionView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        updatePresence();
}

// On screen means shown with rows: an empty list draws nothing and hears no keys.
void AppMentionSuggestionView::updatePresence()
{
    const bool wanted = isVisible() && !m_ordered.isEmpty();
    m_card->setVisible(!m_ordered.isEmpty());
    if (wanted && !m_onScreen)
        appear();
    else if (!wanted && m_onScreen)
        disappear();
}

void AppMentionSuggestionView::appear()
{
    m_onScreen = true;
    m_selectedIndex = -1;
    setSelectedIndex(0);
    setupKeyboardHandling();
    m_entrance->setProgress(0.0);
    m_entrance->setEnabled(true);
    auto *animation = new QPropertyAnimation(m_entrance, "progress", this);
    animation->setDuration(KestrinAnimations::springDurationMs);
    animation->setEasingCurve(KestrinAnimations::spring());
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Once in, the list paints as is: a row repainted through both the
    // entrance and the card's shadow comes out blank.
    connect(animation, &QAbstractAnimation::finished, this, [this] {
        m_entrance->setEnabled(false);
        update();
    });
    m_entranceAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppMentionSuggestionView::disappear()
{
    m_onScreen = false;
    cleanupKeyboardHandling();
}

void AppMentionSuggestionView::setupKeyboardHandling()
{
    cleanupKeyboardHandling();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_observers.append(center.addObserver(NotificationNames::chatInputTabPressed, this,
                                          [this](const NotificationCenter::Notification &) { chooseHighlighted(); }));
    m_observers.append(center.addObserver(NotificationNames::chatInputUpArrow, this,
                                          [this](const NotificationCenter::Notification &) { moveHighlightUp(); }));
    m_observers.append(center.addObserver(NotificationNames::chatInputDownArrow, this,
                                          [this](const NotificationCenter::Notification &) { moveHighlightDown(); }));
    m_observers.append(center.addObserver(NotificationNames::chatInputEscape, this,
                                          [this](const NotificationCenter::Notification &) { dismiss(); }));
}

void AppMentionSuggestionView::cleanupKeyboardHandling()
{
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        QObject::disconnect(observer);
    m_observers.clear();
}
