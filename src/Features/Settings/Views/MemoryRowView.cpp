#include "Features/Settings/Views/MemoryRowView.h"

#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int fewestFieldLines = 3;
constexpr int mostFieldLines = 10;

QToolButton *makeButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 2px; }"_s);
    return button;
}

} // namespace

MemoryRowView::MemoryRowView(const MemoryItem &memory, QWidget *parent)
    : QFrame(parent)
    , m_memory(memory)
    , m_text(new QLabel(this))
    , m_column(new QVBoxLayout)
    , m_editButton(makeButton(u"memoryEditButton"_s, this))
    , m_deleteButton(makeButton(u"memoryDeleteButton"_s, this))
{
    setObjectName(u"memoryRow"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);

    m_column->setContentsMargins(0, 8, 0, 8);
    m_column->setSpacing(4);
    m_text->setObjectName(u"memoryText"_s);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setStyleSheet(u"color: rgba(255, 255, 255, 0.9); font-size: 14px;"_s);
    m_text->setText(memory.content());
    m_column->addWidget(m_text);
    row->addLayout(m_column, 1);

    m_deleteButton->setIcon(SymbolIcon::icon(u"trash"_s, QColor(255, 69, 58), 14));
    m_deleteButton->setToolTip(tr("Delete"));
    showEditIcon();
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_deleteButton);
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);

    connect(m_editButton, &QToolButton::clicked, this, [this] { Q_EMIT editPressed(m_memory); });
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { Q_EMIT deletePressed(m_memory); });
}

void MemoryRowView::setMemory(const MemoryItem &memory)
{
    m_memory = memory;
    m_text->setText(memory.content());
}

void MemoryRowView::setEditing(bool editing, const QString &text)
{
    if (editing && !m_field) {
        // Made on first use: most rows are never edited.
        m_field = new QPlainTextEdit(this);
        m_field->setObjectName(u"memoryEditField"_s);
        m_field->setPlaceholderText(tr("Memory"));
        m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_field->setFrameShape(QFrame::NoFrame);
        m_field->setStyleSheet(u"QPlainTextEdit { background: transparent; color: white; font-size: 14px; }"_s);
        m_field->installEventFilter(this);
        m_column->addWidget(m_field);
        connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
            fitFieldHeight();
            if (m_editing)
                Q_EMIT editingTextChanged(m_field->toPlainText());
        });
    }
    m_editing = false;
    if (m_field) {
        if (editing)
            m_field->setPlainText(text);
        m_field->setVisible(editing);
    }
    m_editing = editing;
    m_text->setVisible(!editing);
    showEditIcon();
    if (editing) {
        fitFieldHeight();
        m_field->moveCursor(QTextCursor::End);
        m_field->setFocus();
    }
}

void MemoryRowView::showEditIcon()
{
    m_editButton->setIcon(m_editing ? SymbolIcon::icon(u"checkmark"_s, QColor(255, 255, 255, 153), 14)
                                    : SymbolIcon::icon(u"pencil"_s, QColor(255, 255, 255, 128), 14));
    m_editButton->setToolTip(m_editing ? tr("Save") : tr("Edit"));
}

void MemoryRowView::fitFieldHeight()
{
    const QFontMetrics metrics(m_field->font());
    const int lineHeight = metrics.lineSpacing();
    // Wrapped lines count: the document's own layout says how tall it is.
    const int lines = int(m_field->document()->size().height());
    const int shown = std::clamp(lines, fewestFieldLines, mostFieldLines);
    const int margins = int(m_field->document()->documentMargin() * 2) + m_field->frameWidth() * 2;
    m_field->setFixedHeight(shown * lineHeight + margins);
}

bool MemoryRowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            Q_EMIT submitted(m_memory);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void MemoryRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 13));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
