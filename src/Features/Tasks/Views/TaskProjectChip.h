#pragma once

#include <QPushButton>

class ElidingLabel;

// The open task's project under its title: "#" in a warm tone and the
// project's name, cut with an ellipsis where the panel is narrow. A click
// (or Space) offers the other projects.
class TaskProjectChip : public QPushButton
{
    Q_OBJECT

public:
    explicit TaskProjectChip(QWidget *parent = nullptr);

    void setProjectName(const QString &name);
    ElidingLabel *nameLabel() const { return m_name; }

    // A push button measures its own text; this one's is laid out inside it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    ElidingLabel *m_name;
};
