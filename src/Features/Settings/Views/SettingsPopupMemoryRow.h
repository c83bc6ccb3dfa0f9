#pragma once

#include "API/Database/MemoryItem.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// One memory in the settings popup's list: its text, or an edit field while
// it is in edit mode, with the edit (pencil / check mark) and delete buttons.
// The row only shows; the list's editor decides.
class SettingsPopupMemoryRow : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPopupMemoryRow(const MemoryItem &memory, QWidget *parent = nullptr);

    const MemoryItem &memory() const { return m_memory; }
    void setMemory(const MemoryItem &memory);
    // Edit mode with `text` in the field and the keyboard focus on it; or the plain text again.
    void setEditing(bool editing, const QString &text = {});
    bool isEditing() const;

Q_SIGNALS:
    void editPressed();
    void deletePressed();
    // Return in the edit field.
    void submitted();
    void editingTextChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitFieldHeight();

    MemoryItem m_memory;
    QLabel *m_text;
    QPlainTextEdit *m_field;
    QPushButton *m_editButton;
    QPushButton *m_deleteButton;
};
