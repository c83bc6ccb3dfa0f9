/*
 * Builds a veil over the whole parent: a translucent dark fill with a centred rounded card holding
 * the logo, a spinner and a message label. The constructor sizes the overlay to the parent and
 * raises it over its siblings, and an event filter on the parent keeps the size in step on each
 * resize. Mouse presses and releases are accepted, so they stop at the overlay.
 */
#include "Features/Onboarding/Views/OnboardingLoadingOverlay.h"

#include "Features/Onboarding/OnboardingResources.h"
#include "Features/Onboarding/Views/OnboardingFonts.h"
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Paints the card as a dark translucent rounded rectangle, then a faint white diagonal gradient
// over it, then a thin white outline.
class OverlayCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the one-pixel outline lands on whole pixels and is not clipped
        // at the edges.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(area, 24, 24);
        QLinearGradient fill(area.topLeft(), area.bottomRight());
        fill.setColorAt(0, QColor(255, 255, 255, 20));
        fill.setColorAt(1, QColor(255, 255, 255, 5));
        painter.fillPath(path, QColor(30, 26, 24, 200));
        painter.fillPath(path, fill);
        painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
        painter.drawPath(path);
    }
};

} // namespace

OnboardingLoadingOverlay::OnboardingLoadingOverlay(const QString &message, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"OnboardingLoadingOverlay"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto *card = new OverlayCard(this);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(32, 40, 32, 40);
    column->setSpacing(24);

    auto *logo = new QLabel(card);
    const QImage image = OnboardingResources::logoImage(220);
    // Without a logo image the label stays empty but keeps its place in the column.
    if (!image.isNull())
        logo->setPixmap(QPixmap::fromImage(image));
    auto *logoShadow = new QGraphicsDropShadowEffect(logo);
    logoShadow->setColor(QColor(0, 0, 0, 89));
    logoShadow->setBlurRadius(12);
    logoShadow->setOffset(0, 8);
    logo->setGraphicsEffect(logoShadow);
    column->addWidget(logo, 0, Qt::AlignHCenter);

    column->addWidget(new ProgressSpinner(1.4, card), 0, Qt::AlignHCenter);

    m_message = new QLabel(message, card);
    m_message->setObjectName(u"overlayMessage"_s);
    m_message->setFont(OnboardingFonts::system(15, QFont::Medium));
    m_message->setStyleSheet(u"color: rgba(255, 255, 255, 230); background: transparent;"_s);
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message);

    auto *cardShadow = new QGraphicsDropShadowEffect(card);
    cardShadow->setColor(QColor(0, 0, 0, 89));
    cardShadow->setBlurRadius(20);
    cardShadow->setOffset(0, 18);
    card->setGraphicsEffect(cardShadow);
    outer->addWidget(card);

    // `parent` must not be null: it is dereferenced here, and its resizes drive the overlay's
    // geometry.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    // Raised over siblings that exist now; a caller that adds widgets later must raise it again.
    raise();
}

void OnboardingLoadingOverlay::setMessage(const QString &message)
{
    m_message->setText(message);
}

QString OnboardingLoadingOverlay::message() const
{
    return m_message->text();
}

bool OnboardingLoadingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resizes are handled; the event then goes to the base filter, so it is not
    // stopped here.
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void OnboardingLoadingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Alpha 140 of 255, about 55%, dims what lies behind without hiding it.
    painter.fillRect(rect(), QColor(0, 0, 0, 140));
}

void OnboardingLoadingOverlay::mousePressEvent(QMouseEvent *event)
{
    // Accepted, so the press does not propagate to the parent.
    event->accept();
}

void OnboardingLoadingOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
