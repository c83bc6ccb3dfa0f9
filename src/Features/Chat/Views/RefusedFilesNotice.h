#pragma once

#include <QLabel>
#include <QString>

class AttachmentQueue;

// One line over the composer that names the files the latest drop or pick
// could not attach, and why. Hidden while there are none; a line too long
// for the width is shortened in the middle, the full text in its tooltip.
class RefusedFilesNotice : public QLabel
{
    Q_OBJECT

public:
    explicit RefusedFilesNotice(const AttachmentQueue &queue, QWidget *parent = nullptr);

    // The whole line, however much of it fits.
    const QString &fullText() const noexcept { return m_fullText; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void fitText();

    const AttachmentQueue &m_queue;
    QString m_fullText;
};
