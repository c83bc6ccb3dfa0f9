/*
 * A rounded panel that shows the store's planning state: dots while planning or a brain icon
 * after, a title, a Show/Hide button and the plan text in a height-capped scroll area. Every
 * widget's state comes from refresh, which runs once at construction and again whenever the
 * store's planning flag, text or collapsed flag changes. The button only writes the collapsed flag
 * back to the store, and the change signal redraws. The bubble hides itself when there is neither
 * planning nor text.
 */
#include "Features/Chat/Views/PlanningBubble.h"

#include "AppState/AppState.h"
#include "Features/Chat/Views/ThinkingIndicator.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

PlanningBubble::PlanningBubble(AppState &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    // Corners outside the rounded shape stay see-through; paintEvent draws the fill itself.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    auto *group = new QHBoxLayout;
    group->setSpacing(8);
    m_dots = new ThinkingIndicator(this);
    m_brain = new QLabel(this);
    m_brain->setPixmap(SymbolIcon::pixmap(QStringLiteral("brain"), QColor(Qt::gray), 12, devicePixelRatioF()));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("planningTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color: gray; font-size: 12px; font-weight: 500;"));
    group->addWidget(m_dots);
    group->addWidget(m_brain);
    group->addWidget(m_title);
    header->addLayout(group);
    header->addStretch(1);
    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(QStringLiteral("planningToggle"));
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                           "color: rgba(255, 255, 255, 153); font-size: 11px; font-weight: 500; }"));
    // The click flips the store's flag, not the widgets: the isPlanningCollapsedChanged connection
    // below then calls refresh.
    connect(m_toggle, &QPushButton::clicked, this,
            [this] { m_store.setIsPlanningCollapsed(!m_store.isPlanningCollapsed()); });
    header->addWidget(m_toggle);
    stack->addLayout(header);

    // No parent here: setWidget on the scroll area takes ownership of the label.
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("planningText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setContentsMargins(12, 0, 12, 8);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_text->setFont(mono);
    m_text->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 204); background: transparent;"));
    m_textArea = new QScrollArea(this);
    m_textArea->setObjectName(QStringLiteral("planningTextArea"));
    m_textArea->setWidget(m_text);
    // A resizable widget follows the viewport's width, so word wrap has a width to wrap at; past
    // maximumTextHeight the text scrolls vertically instead of growing.
    m_textArea->setWidgetResizable(true);
    m_textArea->setFrameShape(QFrame::NoFrame);
    m_textArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setMaximumHeight(maximumTextHeight);
    m_textArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Without this the viewport paints its own background over the bubble's fill.
    m_textArea->viewport()->setAutoFillBackground(false);
    stack->addWidget(m_textArea);

    connect(&m_store, &AppState::isPlanningChanged, this, &PlanningBubble::refresh);
    connect(&m_store, &AppState::planningTextChanged, this, &PlanningBubble::refresh);
    connect(&m_store, &AppState::isPlanningCollapsedChanged, this, &PlanningBubble::refresh);
    refresh();
}

bool PlanningBubble::hasContent() const
{
    return m_store.isPlanning() || !m_store.planningText().isEmpty();
}

void PlanningBubble::refresh()
{
    const bool planning = m_store.isPlanning();
    const bool hasText = !m_store.planningText().isEmpty();
    m_dots->setVisible(planning);
    m_brain->setVisible(!planning);
    m_title->setText(planning ? tr("Planning...") : tr("Planned"));
    // The button shows whenever there is text, even while collapsed, so collapsed text can always
    // be reopened.
    m_toggle->setVisible(hasText);
    m_toggle->setText(m_store.isPlanningCollapsed() ? tr("Show") : tr("Hide"));
    m_text->setText(m_store.planningText());
    m_textArea->setVisible(hasText && !m_store.isPlanningCollapsed());
    // Hides the whole bubble when both the planning flag and the text are empty.
    setVisible(hasContent());
}

void PlanningBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by a quarter pixel: the 0.5-wide pen is centred on the path, so its stroke reaches
    // 0.25 outward and stays inside the widget instead of being clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
    painter.fillPath(shape, QColor(128, 128, 128, 26));
    painter.setPen(QPen(QColor(255, 255, 255, 26), 0.5));
    painter.drawPath(shape);
}
