/*
 * A rounded, translucent search strip that keeps its field and the screen state's search text in
 * step both ways: user edits go into the state as they are typed, and filterChanged copies the
 * state's text back into the field when the two differ. Closing, from the button or by Escape in
 * the field, works only through the state: searching is turned off and the text emptied. The frame
 * is painted by hand inside the layout's margins.
 */
#include "Features/Tasks/Views/TaskSearchBar.h"

#include "Features/Tasks/TaskScreenState.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace Qt::StringLiterals;

TaskSearchBar::TaskSearchBar(TaskScreenState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"TaskSearchBar"_s);
    auto *outer = new QHBoxLayout(this);
    // Each margin is the painted frame's inset (16 across, 12 down) plus padding inside it (12
    // across, 8 down), so the controls sit within the rounded rectangle drawn in paintEvent.
    outer->setContentsMargins(16 + 12, 12 + 8, 16 + 12, 12 + 8);
    outer->setSpacing(8);

    auto *glass = new QLabel(this);
    glass->setPixmap(SymbolIcon::pixmap(u"magnifyingglass"_s, QColor(150, 150, 150), 14, devicePixelRatioF()));
    outer->addWidget(glass);

    m_field = new QLineEdit(state.searchText(), this);
    m_field->setObjectName(u"searchField"_s);
    m_field->setPlaceholderText(u"Search tasks..."_s);
    m_field->setFrame(false);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; color: white; font-size: 14px; border: none; }"_s);
    m_field->installEventFilter(this);
    // textEdited fires on user edits only, not on setText, so the copy back in the filterChanged
    // handler does not feed into setSearchText again.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_state.setSearchText(text); });
    outer->addWidget(m_field, 1);

    m_close = new QToolButton(this);
    m_close->setObjectName(u"searchCloseButton"_s);
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setIcon(SymbolIcon::icon(u"xmark.circle.fill"_s, QColor(150, 150, 150), 14));
    m_close->setToolTip(u"Close search"_s);
    m_close->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    connect(m_close, &QToolButton::clicked, this, &TaskSearchBar::close);
    outer->addWidget(m_close);

    connect(&m_state, &TaskScreenState::filterChanged, this, [this] {
        // Comparing first matters because the state echoes the field's own text back; an
        // unconditional setText would move the cursor to the end while the user types.
        if (m_field->text() != m_state.searchText())
            m_field->setText(m_state.searchText());
    });
}

void TaskSearchBar::close()
{
    m_state.setIsSearching(false);
    m_state.setSearchText(QString());
}

bool TaskSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only Escape in the field is taken; returning true keeps the field from seeing it, and every
    // other event goes to the base filter.
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TaskSearchBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The .5 offsets put the 1px pen on pixel centres so the border is crisp; the 16/12 inset
    // leaves the outer margin unpainted.
    const QRectF frame = QRectF(rect()).adjusted(16.5, 12.5, -16.5, -12.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    // int() truncates, so the fill alpha is int(20.4) = 20 and the border alpha int(38.25) = 38.
    painter.fillPath(shape, QColor(255, 255, 255, int(0.08 * 255)));
    painter.setPen(QPen(QColor(255, 255, 255, int(0.15 * 255)), 1));
    painter.drawPath(shape);
}
