#include "Features/Chat/Views/DocumentPreviewBar.h"

#include "Features/Chat/AttachmentQueue.h"
#include "Features/Chat/UploadedDocument.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int cardWidth = 180;
constexpr int nameWidth = 110;

} // namespace

DocumentPreviewBar::DocumentPreviewBar(QWidget *parent)
    : QWidget(parent)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    auto *cardsHost = new QWidget(scroll);
    m_cardsLayout = new QHBoxLayout(cardsHost);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(8);
    m_cardsLayout->addStretch(1);
    scroll->setWidget(cardsHost);

    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0); // busy: no known end
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(16, 4);
    m_uploadingLabel = new QLabel(QStringLiteral("Uploading..."), this);
    m_uploadingLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.6); font-size: 12px;"));

    auto *status = new QHBoxLayout;
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    status->addWidget(m_spinner);
    status->addWidget(m_uploadingLabel);
    status->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 4);
    layout->setSpacing(4);
    layout->addWidget(scroll);
    layout->addLayout(status);
    setFixedHeight(84);

    setUploading(false);
}

void DocumentPreviewBar::setDocuments(const QList<UploadedDocument *> &documents)
{
    for (QWidget *card : std::as_const(m_cards))
        card->deleteLater(); // the card's own remove button may be mid-click
    m_cards.clear();
    for (const UploadedDocument *document : documents) {
        QWidget *card = makeCard(*document);
        m_cardsLayout->insertWidget(m_cardsLayout->count() - 1, card);
        m_cards.append(card);
    }
}

void DocumentPreviewBar::setUploading(bool uploading)
{
    m_uploading = uploading;
    m_spinner->setVisible(uploading);
    m_uploadingLabel->setVisible(uploading);
}

QWidget *DocumentPreviewBar::makeCard(const UploadedDocument &document)
{
    auto *card = new QFrame(m_cardsLayout->parentWidget());
    card->setObjectName(QStringLiteral("documentCard"));
    card->setFixedWidth(cardWidth);
    card->setStyleSheet(QStringLiteral("QFrame#documentCard { background: rgba(255, 255, 255, 0.06);"
                                       " border: 1px solid rgba(255, 255, 255, 0.1); border-radius: 8px; }"));

    auto *icon = new QLabel(document.fileType().isEmpty() ? QStringLiteral("?") : document.fileType().left(4).toUpper(),
                            card);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(32, 32);
    const QColor tint = document.iconColor();
    icon->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px; font-size: 9px; font-weight: 600;")
                            .arg(KestrinTheme::withOpacity(tint, 0.2).name(QColor::HexArgb), tint.name()));

    auto *name = new QLabel(card);
    name->setText(QFontMetrics(name->font()).elidedText(document.fileName(), Qt::ElideMiddle, nameWidth));
    name->setToolTip(document.fileName());
    name->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
    auto *size = new QLabel(AttachmentQueue::fileSizeText(document.fileSize()), card);
    size->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.5); font-size: 11px;"));

    auto *remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setText(QStringLiteral("✕"));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QStringLiteral("QToolButton { color: rgba(255, 255, 255, 0.6); border: none; }"));
    const QUuid id = document.id();
    connect(remove, &QToolButton::clicked, this, [this, id] { Q_EMIT removeRequested(id); });

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(name);
    texts->addWidget(size);

    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(6, 6, 4, 6);
    layout->setSpacing(6);
    layout->addWidget(icon);
    layout->addLayout(texts, 1);
    layout->addWidget(remove, 0, Qt::AlignTop);
    return card;
}
