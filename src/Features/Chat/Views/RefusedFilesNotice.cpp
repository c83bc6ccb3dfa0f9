/*
 * Shows, as one label line, the refused-files text the attachment queue builds from its refused
 * list. The queue's refusedFilesChanged signal drives refresh, which stores the full text, sets
 * the tooltip and hides the label when that text is empty; fitText elides the stored text to the
 * current width and runs again on every resize.
 */
#include "Features/Chat/Views/RefusedFilesNotice.h"

#include "Features/Chat/AttachmentQueue.h"

using namespace Qt::StringLiterals;

RefusedFilesNotice::RefusedFilesNotice(const AttachmentQueue &queue, QWidget *parent)
    : QLabel(parent)
    , m_queue(queue)
{
    setObjectName(u"RefusedFilesNotice"_s);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setContentsMargins(16, 4, 16, 4);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setStyleSheet(u"color: rgba(255, 69, 58, 0.9); background: transparent; font-size: 12px;"_s);
    connect(&queue, &AttachmentQueue::refusedFilesChanged, this, &RefusedFilesNotice::refresh);
    refresh();
}

void RefusedFilesNotice::refresh()
{
    m_fullText = AttachmentQueue::refusedFilesText(m_queue.refusedFiles());
    setToolTip(m_fullText);
    fitText();
    setVisible(!m_fullText.isEmpty());
}

void RefusedFilesNotice::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fitText();
}

void RefusedFilesNotice::fitText()
{
    const int room = contentsRect().width();
    // Before the first layout the contents width can be 0; the full text is set then and elided on
    // the next resize.
    setText(room > 0 ? fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, room) : m_fullText);
}
