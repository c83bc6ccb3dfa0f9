#pragma once

#include "API/Database/MemoryItem.h"

#include <QFrame>

class QLabel;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

// One memory in the memory panel: its text, or in edit mode a field that
// grows from 3 to 10 lines; an edit (pencil, or check mark while editing)
// and a delete button. Return in the field saves; Shift+Return breaks the line.
class MemoryRowView : public QFrame
{
    Q_OBJECT

public:
    MemoryRowView(const MemoryItem &memory, QWidget *parent = nullptr);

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
    void fitFieldHeight();
    void showEditIcon();

    MemoryItem m_memory;
    QLabel *m_text;
    QVBoxLayout *m_column;
    QPlainTextEdit *m_field = nullptr;
    QToolButton *m_editButton;
    QToolButton *m_deleteButton;
    bool m_editing = false;
};
