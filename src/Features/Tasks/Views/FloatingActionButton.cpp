/*
 * Draws a round main button that toggles a column of three smaller round buttons stacked above it,
 * each running one callback from Actions. The main button reads its owner's expanded flag and
 * rotation while painting, so setExpanded sets both before asking it to repaint. Clicking a small
 * button first collapses the column, then runs its callback if one is set. Expanding or collapsing
 * shows or hides the column, resizes the widget to fit and announces the new state through
 * expandedChanged.
 */
#include "Features/Tasks/Views/FloatingActionButton.h"

#include "UI/DesignSystem/SymbolIcon.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The main button: a dark disc with a rim and a "plus" that turns while open.
class MainButton : public QAbstractButton
{
public:
    // Keeps a reference to its owner to read the expanded flag and rotation at paint time; in this
    // file the owner is also its parent. The widget is 8 pixels wider and taller than the disc,
    // leaving room for the shadow drawn 3 pixels lower.
    MainButton(int size, const FloatingActionButton &owner, QWidget *parent)
        : QAbstractButton(parent)
        , m_size(size)
        , m_owner(owner)
    {
        setObjectName(u"floatingMainButton"_s);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(size + 8, size + 8);
        setToolTip(u"Add"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Expanded, the disc shrinks to 90%: a 56-pixel button draws a 50.4-pixel disc, centred in
        // its 64-pixel widget.
        const qreal scale = m_owner.isExpanded() ? 0.9 : 1.0;
        const qreal diameter = m_size * scale;
        const QRectF disc(QPointF(width() - diameter, height() - diameter) / 2, QSizeF(diameter, diameter));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 70));
        // The shadow is the same disc moved 3 pixels down, drawn first so the filled disc covers
        // all of it but the lower edge.
        painter.drawEllipse(disc.translated(0, 3));
        QLinearGradient fillGradient(disc.topLeft(), disc.bottomRight());
        fillGradient.setColorAt(0, QColor::fromRgbF(0.13, 0.13, 0.13));
        fillGradient.setColorAt(1, QColor::fromRgbF(0.08, 0.08, 0.08));
        painter.setBrush(fillGradient);
        QLinearGradient rim(disc.topLeft(), disc.bottomLeft());
        rim.setColorAt(0, QColor(255, 255, 255, int(0.08 * 255)));
        rim.setColorAt(1, Qt::transparent);
        painter.setPen(QPen(QBrush(rim), 1));
        painter.drawEllipse(disc);
        // The plus is drawn around the disc centre, so the 45-degree rotation while expanded turns
        // it into an x in place; the arm length shrinks with the disc.
        painter.translate(disc.center());
        painter.rotate(m_owner.mainButtonRotation());
        painter.setPen(QPen(QColor(255, 255, 255, int(0.9 * 255)), 2.2, Qt::SolidLine, Qt::RoundCap));
        const qreal arm = 9 * scale;
        painter.drawLine(QPointF(-arm, 0), QPointF(arm, 0));
        painter.drawLine(QPointF(0, -arm), QPointF(0, arm));
    }

private:
    const int m_size;
    const FloatingActionButton &m_owner;
};

} // namespace

FloatingSubButton::FloatingSubButton(const QString &icon, const QString &hoverText, const QColor &color, int size,
                                     QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_hoverText(hoverText)
    , m_color(color)
    , m_size(size)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(hoverText);
    setAccessibleName(hoverText);
    setFixedSize(sizeHint());
}

QSize FloatingSubButton::sizeHint() const
{
    // Room for the 1.1 hover scale.
    const int side = int(m_size * 1.1) + 2;
    // With the default size of 48: int(52.8) is 52, plus 2 gives a 54-pixel square, fixed in the
    // constructor so a hover only repaints and never changes the layout.
    return {side, side};
}

void FloatingSubButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Hover grows the disc by 10% inside the fixed square; the 18-pixel symbol keeps its size and
    // stays centred.
    const qreal diameter = m_size * (m_isHovering ? 1.1 : 1.0);
    const QRectF disc(QPointF(width() - diameter, height() - diameter) / 2, QSizeF(diameter, diameter));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(disc);
    const int iconSize = 18;
    // The symbol is rendered for the widget's device pixel ratio, then drawn with its top-left
    // corner half the icon size up and left of the centre.
    const QPixmap symbol = SymbolIcon::pixmap(m_icon, Qt::white, iconSize, devicePixelRatioF());
    painter.drawPixmap(QPointF(disc.center().x() - iconSize / 2.0, disc.center().y() - iconSize / 2.0), symbol);
}

void FloatingSubButton::enterEvent(QEnterEvent *event)
{
    // Only paintEvent reads the flag, so update() is all a change of hover needs.
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FloatingSubButton::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

FloatingActionButton::FloatingActionButton(Actions actions, int buttonSize, int smallButtonSize,
                                           [[maybe_unused]] int expandedOffset, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(u"FloatingActionButton"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The column sits above the main button in the outer layout and starts hidden; its bottom
    // margin of 16 and spacing of 10 space out the small buttons.
    m_subColumn = new QWidget(this);
    auto *subs = new QVBoxLayout(m_subColumn);
    subs->setContentsMargins(0, 0, 0, 16);
    subs->setSpacing(16 - 6);
    const QColor darkGrey = QColor::fromRgbF(0.12, 0.12, 0.12);
    const struct
    {
        QString icon;
        QString text;
        // A pointer to a member of Actions: each click looks the callback up in m_actions at that
        // moment rather than holding a copy made here.
        std::function<void()> Actions::*action;
    } entries[] = {{u"mic.fill"_s, u"Record meeting"_s, &Actions::onRecordMeeting},
                   {u"pencil"_s, u"New Chat"_s, &Actions::onNewChat},
                   {u"checklist"_s, u"New Task"_s, &Actions::onNewTask}};
    for (const auto &entry : entries) {
        auto *button = new FloatingSubButton(entry.icon, entry.text, darkGrey, smallButtonSize, m_subColumn);
        const auto member = entry.action;
        // The connection's context is this widget, so it ends when the widget is destroyed.
        connect(button, &QAbstractButton::clicked, this, [this, member] { run(m_actions.*member); });
        subs->addWidget(button, 0, Qt::AlignHCenter);
        m_subButtons.append(button);
    }
    m_subColumn->setVisible(false);
    column->addWidget(m_subColumn, 0, Qt::AlignHCenter);

    m_main = new MainButton(buttonSize, *this, this);
    // The main button only toggles the column; the actions run from the small buttons alone.
    connect(m_main, &QAbstractButton::clicked, this, [this] { setExpanded(!m_isExpanded); });
    column->addWidget(m_main, 0, Qt::AlignHCenter);
}

void FloatingActionButton::setExpanded(bool expanded)
{
    m_isExpanded = expanded;
    m_rotation = expanded ? 45 : 0;
    m_subColumn->setVisible(expanded);
    // Resizes the widget to the column's new visibility; the main button must be told to repaint,
    // since its look depends on m_isExpanded and m_rotation and nothing else updates it.
    adjustSize();
    m_main->update();
    Q_EMIT expandedChanged(expanded);
}

void FloatingActionButton::run(const std::function<void()> &action)
{
    // Collapses before running, so the callback already sees the closed menu; an unset callback
    // only collapses.
    setExpanded(false);
    if (action)
        action();
}
