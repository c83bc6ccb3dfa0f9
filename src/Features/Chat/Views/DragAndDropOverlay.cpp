/*
 * Lays a blurred backdrop and a transparent canvas over the parent widget and paints the drop
 * invitation onto the canvas from this overlay's own event filter: a dim wash, then the rounded
 * panel with its dashed border, then the discs and upload symbol. The panel widget only holds the
 * layout of the disc slot, labels and chips; the painting reads its geometry and the slot's to
 * know where to draw. Two looping animations write m_animationScale and m_dashPhase and repaint
 * just the panel's area. They run from showEvent until hideEvent, which also resets both values,
 * and the parent's resize events keep the overlay the parent's size.
 */
#include "Features/Chat/Views/DragAndDropOverlay.h"

#include "Features/Chat/Views/FileTypeIndicator.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/VisualEffectView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int panelRadius = 24;
constexpr int outerDiscSize = 100;
constexpr int innerDiscSize = 80;
constexpr int discBlur = 20;
constexpr int symbolSize = 36;
constexpr qreal pulseScale = 1.2;
constexpr int pulseHalfPeriodMs = 2000;
constexpr qreal dashTravel = -20;
constexpr int dashTravelMs = 10000;
constexpr qreal dashedBorderWidth = 2;

// Label and symbol name of each chip, built once; this order is the order in which the chips are
// added to the row, left to right.
const QList<std::pair<QString, QString>> &chipTable()
{
    static const QList<std::pair<QString, QString>> chips{
        {u"PDF"_s, u"doc.fill"_s},
        {u"Word"_s, u"doc.text.fill"_s},
        {u"Images"_s, u"photo.fill"_s},
        {u"Excel"_s, u"tablecells.fill"_s},
        {u"JSON"_s, u"curlybraces"_s},
        {u"Python"_s, u"chevron.left.forwardslash.chevron.right"_s},
    };
    return chips;
}

QLabel *makeLabel(const QString &text, int pixelSize, QFont::Weight weight, qreal opacity, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(KestrinTheme::withOpacity(Qt::white, opacity).name(QColor::HexArgb)));
    return label;
}

// The upload symbol, shaded from white at 90% at the top to 70% at the foot.
QPixmap shadedUploadSymbol(qreal ratio)
{
    // The symbol is drawn white first; SourceIn then keeps only its alpha and replaces its colour
    // with the gradient, so the shading covers the symbol's shape and leaves the rest transparent.
    QPixmap symbol = SymbolIcon::pixmap(u"arrow.up.doc.fill"_s, Qt::white, symbolSize, ratio);
    QPainter painter(&symbol);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient shade(0, 0, 0, symbolSize);
    shade.setColorAt(0, KestrinTheme::withOpacity(Qt::white, 0.9));
    shade.setColorAt(1, KestrinTheme::withOpacity(Qt::white, 0.7));
    painter.fillRect(QRectF(0, 0, symbolSize, symbolSize), shade);
    return symbol;
}

} // namespace

DragAndDropOverlay::DragAndDropOverlay(QWidget *parent)
    : QWidget(parent)
    , m_backdrop(new VisualEffectView(VisualEffectView::Material::hudWindow,
                                      VisualEffectView::BlendingMode::behindWindow, this))
    , m_canvas(new QWidget(this))
    , m_pulse(new QSequentialAnimationGroup(this))
    , m_dashTravel(new QVariantAnimation(this))
{
    setObjectName(u"DragAndDropOverlay"_s);
    // Mouse events pass through to the widgets beneath, so the screen under the overlay still gets
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_canvas->setAttribute(Qt::WA_TranslucentBackground);
    // The canvas paints the panel and the discs; nothing above may cover
    // them with a background from a style sheet further up.
    m_canvas->setStyleSheet(u"background: transparent;"_s);
    // Every paint event of the canvas goes through eventFilter below, which paints and consumes
    // it; the canvas's own painting never runs.
    m_canvas->installEventFilter(this);

    m_panel = new QWidget(m_canvas);
    m_panel->setObjectName(u"DropPanel"_s);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(80, 60, 80, 60);
    column->setSpacing(24);

    // Room for the pulsing disc at its largest, blur included; the panel
    // draws the discs itself.
    m_discSlot = new QWidget(m_panel);
    m_discSlot->setFixedSize(outerDiscSize, outerDiscSize);
    column->addWidget(m_discSlot, 0, Qt::AlignHCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(makeLabel(titleText(), 22, QFont::DemiBold, 1.0, m_panel));
    texts->addWidget(makeLabel(subtitleText(), 13, QFont::Medium, 0.7, m_panel));
    column->addLayout(texts);

    auto *chips = new QHBoxLayout;
    chips->setContentsMargins(0, 8, 0, 0);
    chips->setSpacing(16);
    chips->addStretch(1);
    for (const auto &[label, icon] : chipTable())
        chips->addWidget(new FileTypeIndicator(icon, label, m_panel));
    chips->addStretch(1);
    column->addLayout(chips);

    auto *centring = new QVBoxLayout(m_canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addWidget(m_panel, 0, Qt::AlignCenter);

    // The ratio is at least 2.0, so on a 1.0 screen the pixmap holds twice the pixels; paintDiscs
    // draws it through its whole source rect into a 36-pixel square.
    m_uploadSymbol = shadedUploadSymbol(std::max(devicePixelRatioF(), 2.0));

    // The disc breathes: out over 2 s, back over 2 s, for as long as shown.
    for (const auto &[from, to] : {std::pair{1.0, pulseScale}, std::pair{pulseScale, 1.0}}) {
        auto *half = new QVariantAnimation(m_pulse);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(pulseHalfPeriodMs);
        half->setEasingCurve(QEasingCurve::InOutSine);
        // Each half writes the scale and repaints only the panel's rectangle (canvas coordinates),
        // where all the pulsing drawing happens.
        connect(half, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_animationScale = value.toReal();
            m_canvas->update(m_panel->geometry());
        });
        m_pulse->addAnimation(half);
    }
    // A loop count of -1 repeats the out-and-back pair until stopAnimations stops it.
    m_pulse->setLoopCount(-1);

    // The dashes travel one way and start over.
    m_dashTravel->setStartValue(0.0);
    m_dashTravel->setEndValue(dashTravel);
    m_dashTravel->setDuration(dashTravelMs);
    m_dashTravel->setEasingCurve(QEasingCurve::Linear);
    m_dashTravel->setLoopCount(-1);
    connect(m_dashTravel, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_dashPhase = value.toReal();
        m_canvas->update(m_panel->geometry());
    });

    // The parent's resize events then reach eventFilter and call followParent; without a parent
    // the overlay keeps whatever geometry it is given.
    if (parent)
        parent->installEventFilter(this);
    followParent();
}

QString DragAndDropOverlay::titleText()
{
    return u"Drop files here"_s;
}

QString DragAndDropOverlay::subtitleText()
{
    return u"Documents, Images, Data & Spreadsheets"_s;
}

QList<FileTypeIndicator *> DragAndDropOverlay::fileTypeIndicators() const
{
    QList<FileTypeIndicator *> chips = m_panel->findChildren<FileTypeIndicator *>();
    // findChildren gives no on-screen order, so the chips are sorted by their laid-out x; before
    // the layout has run, their positions say nothing about order.
    std::sort(chips.begin(), chips.end(), [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    return chips;
}

bool DragAndDropOverlay::areAnimationsRunning() const
{
    // True only while both animations run; one running alone gives false.
    return m_pulse->state() == QAbstractAnimation::Running && m_dashTravel->state() == QAbstractAnimation::Running;
}

bool DragAndDropOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is not consumed: it still reaches the parent after the overlay has followed it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    if (watched == m_canvas && event->type() == QEvent::Paint) {
        QPainter painter(m_canvas);
        paintCanvas(painter);
        // Returning true stops the canvas from handling its paint event after the overlay has
        // drawn it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DragAndDropOverlay::followParent()
{
    // The overlay fills the parent, and the backdrop and canvas fill the overlay; raise puts it
    // above any sibling created since.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    m_backdrop->setGeometry(rect());
    m_canvas->setGeometry(rect());
    raise();
}

void DragAndDropOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // followParent runs again here so a show also resizes the overlay to the parent and raises it
    // above later siblings.
    followParent();
    startAnimations();
}

void DragAndDropOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopAnimations();
}

void DragAndDropOverlay::startAnimations()
{
    // Stopping first makes every show start both animations from their start values rather than
    // continue.
    stopAnimations();
    m_pulse->start();
    m_dashTravel->start();
}

void DragAndDropOverlay::stopAnimations()
{
    m_pulse->stop();
    m_dashTravel->stop();
    // The values go back to rest so nothing drawn before the next start shows a stale pulse or
    // dash offset.
    m_animationScale = 1.0;
    m_dashPhase = 0.0;
}

void DragAndDropOverlay::paintCanvas(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Alpha 77 of 255, about 30%, darkens everything behind the panel.
    painter.fillRect(m_canvas->rect(), QColor(0, 0, 0, 77));
    // The panel is a child of the canvas, so its geometry is already in the canvas's coordinates.
    paintPanel(painter, QRectF(m_panel->geometry()));
}

void DragAndDropOverlay::paintPanel(QPainter &painter, const QRectF &panel) const
{
    // The half-pixel inset puts the 1-pixel edge on pixel centres, inside the panel's rectangle.
    const QRectF frame = panel.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient edge(frame.topLeft(), frame.bottomRight());
    edge.setColorAt(0, KestrinTheme::withOpacity(Qt::white, 0.3));
    edge.setColorAt(1, KestrinTheme::withOpacity(Qt::white, 0.1));
    painter.setPen(QPen(QBrush(edge), 1));
    // Alpha 102 of 255, a 40% black fill inside the edge.
    painter.setBrush(QColor(0, 0, 0, 102));
    painter.drawRoundedRect(frame, panelRadius, panelRadius);

    // Qt measures dashes and their offset in pen widths.
    QPen dashes(KestrinTheme::withOpacity(Qt::white, 0.3), dashedBorderWidth);
    // With a pen width of 2, 8-pixel dashes and 4-pixel gaps become 4 and 2 pen widths; a phase of
    // -20 becomes an offset of -10.
    dashes.setDashPattern({8 / dashedBorderWidth, 4 / dashedBorderWidth});
    dashes.setDashOffset(m_dashPhase / dashedBorderWidth);
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    // The dashed line sits a further 1.5 pixels inside the edge so its 2-pixel stroke stays clear
    // of the 1-pixel frame; the corner radius shrinks by the same amount to keep the corners
    // concentric.
    const QRectF dashed = frame.adjusted(1.5, 1.5, -1.5, -1.5);
    painter.drawRoundedRect(dashed, panelRadius - 1.5, panelRadius - 1.5);

    // The disc slot's geometry is relative to the panel; adding the panel's position moves it into
    // canvas coordinates.
    const QRect slot = m_discSlot->geometry().translated(m_panel->pos());
    paintDiscs(painter, QRectF(slot).center());
}

void DragAndDropOverlay::paintDiscs(QPainter &painter, const QPointF &centre) const
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // The outer disc is soft-edged: its gradient fades out over the blur.
    const qreal radius = outerDiscSize / 2.0 * m_animationScale;
    const qreal reach = radius + discBlur / 2.0;
    QRadialGradient glow(centre, reach);
    glow.setColorAt(0, KestrinTheme::withOpacity(Qt::white, 0.15));
    glow.setColorAt((radius - discBlur / 2.0) / reach, KestrinTheme::withOpacity(Qt::white, 0.1));
    glow.setColorAt(1, KestrinTheme::withOpacity(Qt::white, 0));
    painter.setBrush(glow);
    painter.drawEllipse(centre, reach, reach);

    // The inner disc keeps its 80-pixel diameter; only the outer glow follows the scale.
    painter.setBrush(KestrinTheme::withOpacity(Qt::white, 0.08));
    painter.drawEllipse(centre, innerDiscSize / 2.0, innerDiscSize / 2.0);
    // Restoring before the pixmap is drawn puts back the pen and brush the caller had.
    painter.restore();

    // The symbol keeps its fixed 36-pixel size, centred on the discs, whatever the scale.
    painter.drawPixmap(QRectF(centre.x() - symbolSize / 2.0, centre.y() - symbolSize / 2.0, symbolSize, symbolSize),
                       m_uploadSymbol, QRectF(m_uploadSymbol.rect()));
}
