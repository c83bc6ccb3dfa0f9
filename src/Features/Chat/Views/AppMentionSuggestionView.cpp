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
    m_rows.clear();
    while (QLayoutItem *item = m_columnLayout->takeAt(0)) {
        // Gone at once, deleted later: a row may be the one being clicked.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->disconnect(this);
            widget->deleteLater();
        }
        delete item;
    }
    const bool hasPeople = std::any_of(m_ordered.cbegin(), m_ordered.cend(),
                                       [](const AppSuggestion &suggestion) { return suggestion.isPerson; });
    addSection(u"People"_s, true, 6);
    addSection(u"Apps"_s, false, hasPeople ? 8 : 6);
    m_columnLayout->addStretch(1);
    fitHeight();
}

void AppMentionSuggestionView::addSection(const QString &title, bool people, int topSpace)
{
    bool headed = false;
    for (qsizetype index = 0; index < m_ordered.size(); ++index) {
        const AppSuggestion &suggestion = m_ordered.at(index);
        if (suggestion.isPerson != people)
            continue;
        if (!headed) {
            auto *heading = new QLabel(title, m_column);
            heading->setTextFormat(Qt::PlainText);
            QFont font = heading->font();
            font.setPixelSize(11);
            font.setWeight(QFont::DemiBold);
            heading->setFont(font);
            heading->setStyleSheet(u"color: %1; background: transparent;"_s.arg(
                ThemeManager::shared().colors().tertiaryText.name(QColor::HexArgb)));
            heading->setContentsMargins(12, topSpace, 12, 4);
            m_columnLayout->addWidget(heading);
            headed = true;
        }
        auto *row = new AppSuggestionRow(m_appState, suggestion, index == m_selectedIndex,
                                         [this, index] { select(index); }, m_column);
        connect(row, &AppSuggestionRow::hovered, this, [this, index] { setSelectedIndex(int(index)); });
        m_columnLayout->addWidget(row);
        m_rows.append(row);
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
    m_selectedIndex = index;
    for (int row = 0; row < m_rows.size(); ++row)
        m_rows.at(row)->setSelected(row == index);
    if (index >= 0 && index < m_rows.size())
        m_scrollArea->ensureWidgetVisible(m_rows.at(index), 0, 0);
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
    auto *animation = new QPropertyAnimation(m_entrance, "progress", this);
    animation->setDuration(KestrinAnimations::springDurationMs);
    animation->setEasingCurve(KestrinAnimations::spring());
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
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
