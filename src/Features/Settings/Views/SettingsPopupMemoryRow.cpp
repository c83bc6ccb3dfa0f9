/*
 * Shows one memory as a read-only label or, in edit mode, as a plain text field in the label's
 * place, with edit and delete buttons beside it. The row turns clicks, Return in the field and
 * field text changes into signals and decides nothing itself. Its owner changes what shows through
 * setMemory and setEditing. isEditing reads the field's visibility, so setEditing is the one
 * switch between the two modes.
 */
#include "Features/Settings/Views/SettingsPopupMemoryRow.h"

#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace {

// Makes a flat, transparent 20 x 20 button for a 12 px icon; the caller sets the icon.
QPushButton *symbolButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(20, 20);
    button->setStyleSheet(u"QPushButton { background: transparent; border: none; }"_s);
    return button;
}

} // namespace

SettingsPopupMemoryRow::SettingsPopupMemoryRow(const MemoryItem &memory, QWidget *parent)
    : QWidget(parent)
    , m_memory(memory)
    , m_text(new QLabel(this))
    , m_field(new QPlainTextEdit(this))
    , m_editButton(symbolButton(u"editMemoryButton"_s, this))
    , m_deleteButton(symbolButton(u"deleteMemoryButton"_s, this))
{
    // The object name is the style sheet's selector, so the background and radius apply to the row
    // and not to its children.
    setObjectName(u"memoryRow"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#memoryRow { background: rgba(255, 255, 255, 0.05); border-radius: 8px; }"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    m_text->setObjectName(u"memoryText"_s);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setStyleSheet(u"color: rgba(255, 255, 255, 0.9); font-size: 14px;"_s);
    // Stretch 1 gives the text all the spare width. AlignTop keeps it at the top when the buttons
    // or field are taller.
    row->addWidget(m_text, 1, Qt::AlignTop);

    m_field->setObjectName(u"memoryField"_s);
    m_field->setPlaceholderText(tr("Memory"));
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setStyleSheet(u"QPlainTextEdit { background: transparent; color: white; font-size: 14px; border: none; }"_s);
    m_field->document()->setDocumentMargin(0);
    // The filter lets eventFilter see Return before the field turns it into a new line.
    m_field->installEventFilter(this);
    m_field->hide();
    row->addWidget(m_field, 1, Qt::AlignTop);
    // The height is refitted on every change, but the signal is held back while the field is
    // hidden. setEditing shows the field before filling it, so that fill is reported too.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitFieldHeight();
        if (!m_field->isHidden())
            Q_EMIT editingTextChanged(m_field->toPlainText());
    });

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The delete icon never changes. The edit button's icon is set in setEditing, because it
    // switches between pencil and check mark.
    m_deleteButton->setIcon(SymbolIcon::icon(u"trash"_s, QColor(255, 59, 48, 204), 12));
    m_deleteButton->setToolTip(tr("Delete"));
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_deleteButton);
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);
    connect(m_editButton, &QPushButton::clicked, this, &SettingsPopupMemoryRow::editPressed);
    connect(m_deleteButton, &QPushButton::clicked, this, &SettingsPopupMemoryRow::deletePressed);

    // setEditing(false) sets the pencil icon and the Edit tooltip, and shows the label instead of
    // the field.
    setMemory(memory);
    setEditing(false);
}

// Keeps a copy of the memory and shows its content. The edit field is left alone, so an edit in
// progress keeps its text.
void SettingsPopupMemoryRow::setMemory(const MemoryItem &memory)
{
    m_memory = memory;
    m_text->setText(memory.content());
}

// The icon and tooltip follow the mode first. Leaving edit mode only swaps visibility and leaves
// the old text in the field. Entering edit mode fills the field, puts the cursor at the end, fits
// the height and takes focus.
void SettingsPopupMemoryRow::setEditing(bool editing, const QString &text)
{
    m_editButton->setIcon(SymbolIcon::icon(editing ? u"checkmark"_s : u"pencil"_s, QColor(255, 255, 255, 153), 12));
    m_editButton->setToolTip(editing ? tr("Save") : tr("Edit"));
    m_text->setVisible(!editing);
    m_field->setVisible(editing);
    if (!editing)
        return;
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
    fitFieldHeight();
    m_field->setFocus();
}

bool SettingsPopupMemoryRow::isEditing() const
{
    // isVisibleTo(this) asks whether the field would show once the row shows, so the answer holds
    // even while the row itself is hidden.
    return m_field->isVisibleTo(this);
}

bool SettingsPopupMemoryRow::eventFilter(QObject *watched, QEvent *event)
{
    // Return submits; Shift+Return starts a new line.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Both Return and the keypad's Enter count. Consuming the event keeps the newline out of
        // the field.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            Q_EMIT submitted();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Example: with a line spacing of 17, a one-line memory gives 2 * 17 + 6 = 40 px. Nine lines are
// clamped to 5, giving 91 px, and the scroll bar shows as needed.
void SettingsPopupMemoryRow::fitFieldHeight()
{
    // Two to five lines high; longer text scrolls inside.
    const int lines = std::clamp(m_field->document()->lineCount(), 2, 5);
    m_field->setFixedHeight(lines * m_field->fontMetrics().lineSpacing() + 6);
}
