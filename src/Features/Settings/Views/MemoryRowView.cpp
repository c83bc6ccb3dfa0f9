/*
 * Builds one memory row and keeps its text label, edit field, icons and accessible names in step.
 * The row's Style decides sizes, colours and part names, and the two static styles serve the panel
 * and the popup. The edit field is created on the first call to setEditing(true) and then only
 * shown or hidden. While in edit mode, the field's text changes are forwarded through
 * editingTextChanged and Return emits submitted; the row itself never saves or deletes anything.
 */
#include "Features/Settings/Views/MemoryRowView.h"

#include "UI/DesignSystem/DisplayText.h"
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

// Style sheet fragment for a pixel font size, e.g. 14 gives "font-size: 14px;".
QString fontSizeRule(int pixels)
{
    return u"font-size: %1px;"_s.arg(pixels);
}

} // namespace

const MemoryRowView::Style &MemoryRowView::panelStyle()
{
    // Built once on first call; the returned reference stays valid, and each row copies it into
    // m_style.
    static const Style style{
        .rowMargins = QMargins(16, 8, 16, 8),
        .textMargins = QMargins(0, 8, 0, 8),
        .buttonSpacing = 12,
        .iconSize = 14,
        .buttonSize = 18,
        .pencilColor = QColor(255, 255, 255, 128),
        .trashColor = QColor(255, 69, 58),
        .fewestFieldLines = 3,
        .mostFieldLines = 10,
        .fontSize = 14,
        .editButtonName = "memoryEditButton",
        .deleteButtonName = "memoryDeleteButton",
        .fieldName = "memoryEditField",
    };
    return style;
}

const MemoryRowView::Style &MemoryRowView::popupStyle()
{
    static const Style style{
        .rowMargins = QMargins(12, 10, 12, 10),
        .textMargins = QMargins(),
        .buttonSpacing = 8,
        .iconSize = 12,
        .buttonSize = 20,
        .pencilColor = QColor(255, 255, 255, 153),
        .trashColor = QColor(255, 59, 48, 204),
        .fewestFieldLines = 2,
        .mostFieldLines = 5,
        .fontSize = 14,
        .editButtonName = "editMemoryButton",
        .deleteButtonName = "deleteMemoryButton",
        .fieldName = "memoryField",
    };
    return style;
}

// m_style is declared before both buttons, so it is initialised first and makeButton can read its
// sizes; m_column has no parent until addLayout takes it into the row.
MemoryRowView::MemoryRowView(const MemoryItem &memory, const Style &style, QWidget *parent)
    : QFrame(parent)
    , m_style(style)
    , m_memory(memory)
    , m_text(new QLabel(this))
    , m_column(new QVBoxLayout)
    , m_editButton(makeButton(style.editButtonName))
    , m_deleteButton(makeButton(style.deleteButtonName))
{
    setObjectName(u"memoryRow"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(m_style.rowMargins);
    row->setSpacing(12);

    m_column->setContentsMargins(m_style.textMargins);
    m_column->setSpacing(4);
    m_text->setObjectName(u"memoryText"_s);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // A word longer than the row is cut at its edge rather than widening the
    // list past the panel; lines still wrap between words.
    QSizePolicy textPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    textPolicy.setHeightForWidth(true);
    m_text->setSizePolicy(textPolicy);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setStyleSheet(u"color: rgba(255, 255, 255, 0.9); "_s + fontSizeRule(m_style.fontSize));
    m_text->setText(memory.content());
    m_column->addWidget(m_text);
    row->addLayout(m_column, 1);

    m_deleteButton->setIcon(SymbolIcon::icon(u"trash"_s, m_style.trashColor, m_style.iconSize));
    m_deleteButton->setToolTip(tr("Delete"));
    // m_editing is still false here, so the button gets the pencil icon and the "Edit" tooltip and
    // name.
    showEditIcon();
    nameButtons();
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(m_style.buttonSpacing);
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_deleteButton);
    row->addLayout(buttons);
    // Keeps the buttons level with the first line when the text wraps to several lines.
    row->setAlignment(buttons, Qt::AlignTop);

    // The lambdas read m_memory when clicked, so after setMemory the signals carry the updated
    // item.
    connect(m_editButton, &QToolButton::clicked, this, [this] { Q_EMIT editPressed(m_memory); });
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { Q_EMIT deletePressed(m_memory); });
}

QToolButton *MemoryRowView::makeButton(const char *objectName)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setIconSize(QSize(m_style.iconSize, m_style.iconSize));
    button->setFixedSize(m_style.buttonSize, m_style.buttonSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; padding: 0px; }"_s);
    return button;
}

void MemoryRowView::setMemory(const MemoryItem &memory)
{
    m_memory = memory;
    m_text->setText(memory.content());
    nameButtons();
}

void MemoryRowView::setEditing(bool editing, const QString &text)
{
    if (editing && !m_field) {
        // Made on first use: most rows are never edited.
        m_field = new QPlainTextEdit(this);
        m_field->setObjectName(QString::fromLatin1(m_style.fieldName));
        m_field->setPlaceholderText(tr("Memory"));
        m_field->setAccessibleName(tr("Memory"));
        m_field->setTabChangesFocus(true);
        m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_field->setFrameShape(QFrame::NoFrame);
        m_field->setStyleSheet(u"QPlainTextEdit { background: transparent; color: white; "_s
                               + fontSizeRule(m_style.fontSize) + u" }"_s);
        m_field->installEventFilter(this);
        m_column->addWidget(m_field);
        connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
            fitFieldHeight();
            if (m_editing)
                Q_EMIT editingTextChanged(m_field->toPlainText());
        });
    }
    // Cleared while the text is set, so the textChanged handler refits the height but does not
    // report this programmatic text as a user edit.
    m_editing = false;
    if (m_field) {
        // On leaving, the field keeps its last text but is hidden and the label shows again.
        if (editing)
            m_field->setPlainText(text);
        m_field->setVisible(editing);
    }
    m_editing = editing;
    m_text->setVisible(!editing);
    showEditIcon();
    nameButtons();
    // Runs after the field is visible and filled, so the height fits the new text and the caret
    // lands after its last character.
    if (editing) {
        fitFieldHeight();
        m_field->moveCursor(QTextCursor::End);
        m_field->setFocus();
    }
}

void MemoryRowView::showEditIcon()
{
    // The check-mark colour is fixed for both styles; only the pencil colour comes from the Style.
    m_editButton->setIcon(m_editing ? SymbolIcon::icon(u"checkmark"_s, QColor(255, 255, 255, 153), m_style.iconSize)
                                    : SymbolIcon::icon(u"pencil"_s, m_style.pencilColor, m_style.iconSize));
    m_editButton->setToolTip(m_editing ? tr("Save") : tr("Edit"));
}

void MemoryRowView::nameButtons()
{
    // Each row's buttons look alike: a screen reader says which memory they act on.
    const QString content = DisplayText::bounded(m_memory.content());
    m_editButton->setAccessibleName((m_editing ? tr("Save memory: %1") : tr("Edit memory: %1")).arg(content));
    m_deleteButton->setAccessibleName(tr("Delete memory: %1").arg(content));
}

void MemoryRowView::fitFieldHeight()
{
    const QFontMetrics metrics(m_field->font());
    const int lineHeight = metrics.lineSpacing();
    // Wrapped lines count: the document's own layout says how tall it is.
    const int lines = int(m_field->document()->size().height());
    // With the panel style, 1 line of text shows as 3 lines of room and 12 lines show as 10, with
    // the rest reached by the scroll bar.
    const int shown = std::clamp(lines, m_style.fewestFieldLines, m_style.mostFieldLines);
    // Document margin on top and bottom plus the frame on both sides; e.g. lineSpacing 17, 3 lines
    // and 8 px of margins give a fixed height of 59.
    const int margins = int(m_field->document()->documentMargin() * 2) + m_field->frameWidth() * 2;
    m_field->setFixedHeight(shown * lineHeight + margins);
}

bool MemoryRowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift+Return and Shift+Enter fall through, so the field inserts a line break; returning
        // true stops the field from also inserting one on a plain Return.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            Q_EMIT submitted(m_memory);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Draws only a translucent rounded card over the whole row; the QFrame base paint is not called.
void MemoryRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 13));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
