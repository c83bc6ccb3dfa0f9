#pragma once

#include <QStringList>
#include <QWidget>

// Lines of big black text on white, drawn as pixels only: nothing of the
// text reaches the accessibility tree, so only text recognition can read it.
class PaintedLines : public QWidget
{
public:
    explicit PaintedLines(const QStringList &lines, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont lineFont() const;

    const QStringList m_lines;
};
