/*
 * Paints one chip: a type's symbol centred above its name, in its own paintEvent. The chip's size
 * comes from the label font's metrics and is fixed once at construction.
 */
#include "Features/Chat/Views/FileTypeIndicator.h"

#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int symbolSize = 16;
constexpr int spacing = 4;

} // namespace

FileTypeIndicator::FileTypeIndicator(const QString &icon, const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_label(label)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The size is fixed from the font the widget has now; a later font change does not resize the
    // chip.
    setFixedSize(sizeHint());
}

QFont FileTypeIndicator::labelFont() const
{
    QFont font = this->font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    return font;
}

QSize FileTypeIndicator::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // Wide enough for the wider of the 16-pixel symbol and the label text, and tall enough for the
    // symbol, a 4-pixel gap and one text line.
    return QSize(std::max(symbolSize, metrics.horizontalAdvance(m_label)), symbolSize + spacing + metrics.height());
}

void FileTypeIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap symbol =
        SymbolIcon::pixmap(m_icon, KestrinTheme::withOpacity(Qt::white, 0.6), symbolSize, devicePixelRatioF());
    // The symbol is centred horizontally; the label below spans the full width and is centred in
    // it.
    painter.drawPixmap((width() - symbolSize) / 2, 0, symbol);
    painter.setFont(labelFont());
    painter.setPen(KestrinTheme::withOpacity(Qt::white, 0.5));
    painter.drawText(QRect(0, symbolSize + spacing, width(), height() - symbolSize - spacing),
                     Qt::AlignHCenter | Qt::AlignTop, m_label);
}
