#pragma once

#include "API/Database/MemoryItem.h"

#include <QColor>
#include <QFrame>
#include <QMargins>

class QLabel;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

// One memory in a memory list: its text, or in edit mode a field that grows
// with its text; an edit (pencil, or check mark while editing) and a delete
// button. Return in the field saves; Shift+Return breaks the line. The row
// only shows; the list's editor decides.
class MemoryRowView : public QFrame
{
    Q_OBJECT

public:
    // What differs between the settings window's panel and the settings popup.
    struct Style
    {
        QMargins rowMargins;
        // Around the text and the field, inside the row's margins.
        QMargins textMargins;
        int buttonSpacing;
        int iconSize;
        int buttonSize;
        QColor pencilColor;
        QColor trashColor;
        int fewestFieldLines;
        int mostFieldLines;
        int fontSize;
        // The hosts' own names for the parts, which their callers look up.
        const char *editButtonName;
        const char *deleteButtonName;
        const char *fieldName;
    };
    static const Style &panelStyle();
    static const Style &popupStyle();

    MemoryRowView(const MemoryItem &memory, const Style &style, QWidget *parent = nullptr);

    const MemoryItem &memory() const { return m_memory; }
    void setMemory(const MemoryItem &memory);

    bool isEditing() const { return m_editing; }
    // Enters edit mode with `text` in the field, focused; or leaves it.
    void setEditing(bool editing, const QString &text = QString());

Q_SIGNALS:
    void editPressed(const MemoryItem &memory);
    void deletePressed(const MemoryItem &memory);
    void submitted(const MemoryItem &memory);
    void editingTextChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QToolButton *makeButton(const char *objectName);
    void fitFieldHeight();
    void nameButtons();
    void showEditIcon();

    const Style m_style;
    MemoryItem m_memory;
    QLabel *m_text;
    QVBoxLayout *m_column;
    QPlainTextEdit *m_field = nullptr;
    QToolButton *m_editButton;
    QToolButton *m_deleteButton;
    bool m_editing = false;
};
