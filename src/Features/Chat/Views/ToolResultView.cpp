/*
 * Builds a card for one tool result: a coloured status icon and title and, when the output is not
 * empty, a fold button, a short preview and a hidden monospaced copy of the whole output. The
 * shared result is kept for paintEvent, which fills the rounded tinted background from its success
 * flag. setExpanded, also called by the fold button, flips the state, and showFoldState applies it
 * to the chevron icon, the preview's height cap and the full text's visibility.
 */
#include "Features/Chat/Views/ToolResultView.h"

#include "UI/DesignSystem/SymbolIcon.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor successColour(52, 199, 89);
const QColor failureColour(255, 149, 0);

// Writes a colour as a style-sheet rgba() string whose alpha is the integer from alpha(), 0 to
// 255; opacity 1.0 gives 255.
QString rgba(QColor colour, qreal opacity)
{
    colour.setAlphaF(float(opacity));
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}
} // namespace

ToolResultView::ToolResultView(std::shared_ptr<const ToolResultDisplay> toolResult, QWidget *parent)
    : QWidget(parent)
    , m_toolResult(std::move(toolResult))
{
    // The result must be set: paintEvent reads it on every repaint.
    Q_ASSERT(m_toolResult);
    const bool success = m_toolResult->isSuccess();
    const QColor tint = success ? successColour : failureColour;
    const QString &content = m_toolResult->content();

    // Lets the area outside paintEvent's rounded corners stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Maximum horizontally keeps the card no wider than its contents ask for.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *card = new QVBoxLayout(this);
    card->setContentsMargins(10, 10, 10, 10);
    card->setSpacing(4);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(success ? QStringLiteral("checkmark.circle") : QStringLiteral("xmark.circle"),
                                        tint, 12, devicePixelRatioF()));
    header->addWidget(icon);
    auto *title = new QLabel(statusTitle(success), this);
    title->setObjectName(QStringLiteral("statusTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 500;").arg(rgba(tint, 1.0)));
    header->addWidget(title);
    header->addStretch(1);
    // A result with no output gets no fold button, preview or full text, so the card is just the
    // header.
    if (!content.isEmpty()) {
        m_foldButton = new QToolButton(this);
        m_foldButton->setObjectName(QStringLiteral("foldButton"));
        m_foldButton->setAutoRaise(true);
        m_foldButton->setCursor(Qt::PointingHandCursor);
        m_foldButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(m_foldButton, &QToolButton::clicked, this, [this] { setExpanded(!m_isExpanded); });
        header->addWidget(m_foldButton);
    }
    card->addLayout(header);

    if (!content.isEmpty()) {
        // Only the first previewLength (100) characters go into the preview, even when unfolded;
        // the whole output is in m_fullText.
        m_preview = new QLabel(content.left(previewLength), this);
        m_preview->setObjectName(QStringLiteral("preview"));
        m_preview->setTextFormat(Qt::PlainText);
        m_preview->setWordWrap(true);
        // The font is set here, not in the style sheet, so the card is
        // measured with it from the start; the preview keeps to two lines.
        QFont small = m_preview->font();
        small.setPixelSize(11);
        m_preview->setFont(small);
        m_preview->setMaximumHeight(2 * QFontMetrics(small).lineSpacing());
        m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_preview->setStyleSheet(QStringLiteral("color: palette(mid);"));
        card->addWidget(m_preview);

        m_fullText = new QLabel(content, this);
        m_fullText->setObjectName(QStringLiteral("fullText"));
        m_fullText->setTextFormat(Qt::PlainText);
        m_fullText->setWordWrap(true);
        m_fullText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(10);
        m_fullText->setFont(mono);
        m_fullText->setStyleSheet(QStringLiteral("color: palette(mid); padding: 8px; border-radius: 4px; "
                                                 "background: rgba(128, 128, 128, 13);"));
        card->addWidget(m_fullText);
    }
    // Applies the starting folded look: down chevron, capped preview and hidden full text.
    showFoldState();
}

QString ToolResultView::statusTitle(bool isSuccess)
{
    return isSuccess ? QStringLiteral("Tool Result") : QStringLiteral("Tool Failed");
}

void ToolResultView::setExpanded(bool expanded)
{
    // The same state returns early, so repeated calls do not rebuild the icon.
    if (m_isExpanded == expanded)
        return;
    m_isExpanded = expanded;
    showFoldState();
}

void ToolResultView::showFoldState()
{
    // m_preview and m_foldButton are created together, so this check also covers the button on
    // cards without output.
    if (!m_preview)
        return;
    m_foldButton->setIcon(QIcon(SymbolIcon::pixmap(m_isExpanded ? QStringLiteral("chevron.up")
                                                                 : QStringLiteral("chevron.down"),
                                                    QColor(235, 235, 245, 92), 10, devicePixelRatioF())));
    // Folded, the preview keeps to two lines.
    const int lineHeight = m_preview->fontMetrics().lineSpacing();
    // Unfolded, the cap is lifted so the preview shows all its wrapped lines.
    m_preview->setMaximumHeight(m_isExpanded ? QWIDGETSIZE_MAX : 2 * lineHeight);
    m_fullText->setVisible(m_isExpanded);
}

void ToolResultView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_toolResult->isSuccess() ? successColour : failureColour;
    tint.setAlphaF(0.08f);
    QPainterPath shape;
    // 8-pixel corners over the whole widget, filled with the success or failure colour at 8%
    // opacity.
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, tint);
}
