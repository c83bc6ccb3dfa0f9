#pragma once

#include <QWidget>

// Covers its parent while files are dragged over it and invites the user to
// drop them. It takes no clicks and no drops itself: the screen beneath
// handles the drop.
class DragAndDropOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit DragAndDropOverlay(QWidget *parent);

    static QString titleText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followParent();
};
