/*
 * Checks a shown widget tree for text and widgets that do not fit, returning one readable line per
 * problem. faults() first checks the window against the screen. It then visits each visible label,
 * button, line edit, text box, combo box and spin box under the window. auditPlacement walks each
 * one up to the window, checking that it lies inside every parent and on the screen, and one text
 * or height check by type follows. Each message begins with the widget's path from the window down
 * and the text it shows, so a failing test names what broke.
 */
#include "LayoutAudit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>

namespace {

// A pixel of slack for rounding at fractional scale factors.
constexpr int kSlack = 1;
const QChar kEllipsis(0x2026);

QString nameOf(const QObject *object)
{
    // The result is the class name alone, or the class name, '#' and the object name when one is
    // set.
    const QString name = object->objectName();
    return name.isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                          : QString::fromLatin1(object->metaObject()->className()) + u'#' + name;
}

QString pathOf(const QWidget *widget, const QWidget *window)
{
    QStringList parts;
    // Parts are prepended while climbing, so the path reads from the window down. If the window is
    // not an ancestor, the walk runs to the top-level widget.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        parts.prepend(nameOf(w));
        if (w == window)
            break;
    }
    return parts.join(u'/');
}

QString shownText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        // Rich text is reduced to plain text, so the message quotes what the user reads.
        return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        QString text = button->text();
        // A mnemonic's ampersand is not drawn; a doubled one draws one.
        text.replace(QLatin1String("&&"), QString(QChar(0xfffe)));
        text.remove(u'&');
        text.replace(QChar(0xfffe), u'&');
        return text;
    }
    if (const auto *field = qobject_cast<const QLineEdit *>(widget))
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    if (const auto *box = qobject_cast<const QTextEdit *>(widget))
        return box->toPlainText().left(60);
    if (const auto *box = qobject_cast<const QPlainTextEdit *>(widget))
        return box->toPlainText().left(60);
    return {};
}

QString fault(const QWidget *widget, const QWidget *window, const QString &what)
{
    const QString text = shownText(widget);
    return pathOf(widget, window) + (text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text))
        + QStringLiteral(": ") + what;
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

bool isAudited(const QWidget *widget)
{
    return qobject_cast<const QLabel *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
        || qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractSpinBox *>(widget);
}

// A scroll area's viewport may hold content beyond its edge in a direction
// its scroll bar reaches.
const QAbstractScrollArea *scrollAreaOf(const QWidget *viewport)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget());
    return area && area->viewport() == viewport ? area : nullptr;
}

bool inside(int low, int high, int from, int to)
{
    // The slack widens the range by a pixel on each side: with from 0, a low of -1 passes and -2
    // fails.
    return low >= from - kSlack && high <= to + kSlack;
}

void auditPlacement(const QWidget *widget, const QWidget *window, QStringList &faults)
{
    if (widget->width() <= 0 || widget->height() <= 0)
        return;
    // The rect starts in the widget's own coordinates. Each step translates it by the child's
    // position into the parent's coordinates and compares it to the parent's rect. Example: a
    // 100-wide child at x 250 in a 300-wide parent has right edge 349, past 299 plus the slack, so
    // it is reported.
    QRect rect = widget->rect();
    for (const QWidget *child = widget; child != window && child->parentWidget(); child = child->parentWidget()) {
        const QWidget *parent = child->parentWidget();
        rect.translate(child->pos());
        const QRect room = parent->rect();
        const QAbstractScrollArea *area = scrollAreaOf(parent);
        // The wheel scrolls down whether the bar shows or not; across, only
        // a scroll bar that shows reaches the rest.
        const bool scrollsAcross = area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
            && area->horizontalScrollBar()->maximum() > 0;
        const bool scrollsDown = area && area->verticalScrollBar()->maximum() > 0;
        const bool fitsAcross = scrollsAcross || inside(rect.left(), rect.right(), room.left(), room.right());
        const bool fitsDown = scrollsDown || inside(rect.top(), rect.bottom(), room.top(), room.bottom());
        if (!fitsAcross || !fitsDown) {
            faults << fault(widget, window,
                            QStringLiteral("%1 reaches outside %2 (%3)")
                                .arg(rectText(rect), pathOf(parent, window), rectText(room)));
            // Only the first ancestor a widget spills out of is reported; going further up would
            // repeat the same fault.
            return;
        }
        // What lies beyond a scrolled viewport's edge is off the screen by design.
        if (area)
            return;
    }
    // This is reached only when the widget fits inside every parent up to the window and none of
    // them was a scrolled viewport.
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // The rect is shrunk by the slack on every side before the containment test, allowing a pixel
    // of overhang.
    if (!available.contains(global.adjusted(kSlack, kSlack, -kSlack, -kSlack)))
        faults << fault(widget, window,
                        QStringLiteral("%1 on the screen reaches outside its available %2")
                            .arg(rectText(global), rectText(available)));
}

bool shows(const QString &text, QChar what)
{
    return text.contains(what);
}

void auditLabelText(const QLabel *label, const QWidget *window, QStringList &faults)
{
    const QString text = shownText(label);
    if (text.trimmed().isEmpty() || label->width() <= 0)
        return;
    const QFontMetrics metrics = label->fontMetrics();
    // The room is the contents rect less the label's margin on all four sides.
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->wordWrap()) {
        // A word-wrapped label is judged only by whether its current height holds the height it
        // wants at its current width.
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + kSlack)
            faults << fault(label, window,
                            QStringLiteral("wrapped text needs %1 px of height, has %2").arg(needed).arg(label->height()));
        return;
    }
    const QStringList lines = text.split(u'\n');
    int widest = 0;
    for (const QString &line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // Text wider than its room passes when it contains an ellipsis, taken as text that was elided
    // on purpose.
    if (widest > room.width() + kSlack && !shows(text, kEllipsis))
        faults << fault(label, window,
                        QStringLiteral("text needs %1 px of width, has %2 and shows no ellipsis").arg(widest).arg(room.width()));
    // One line needs the font height; several need a line spacing each: three lines at a spacing
    // of 17 need 51 px.
    const int high = lines.size() == 1 ? metrics.height() : lines.size() * metrics.lineSpacing();
    if (high > room.height() + kSlack)
        faults << fault(label, window,
                        QStringLiteral("text needs %1 px of height, has %2").arg(high).arg(room.height()));
}

void auditButtonText(const QAbstractButton *button, const QWidget *window, QStringList &faults)
{
    const QString text = shownText(button);
    if (text.trimmed().isEmpty() || button->width() <= 0)
        return;
    QRect room = button->contentsRect();
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        // For a push button, the style's contents rect excludes the bevel, so the room is what the
        // text can actually use.
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    }
    int needed = button->fontMetrics().horizontalAdvance(text);
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    if (needed > room.width() + kSlack && !shows(text, kEllipsis))
        faults << fault(button, window,
                        QStringLiteral("text needs %1 px of width, has %2 and shows no ellipsis").arg(needed).arg(room.width()));
    if (button->fontMetrics().height() > button->height() + kSlack)
        faults << fault(button, window,
                        QStringLiteral("text needs %1 px of height, has %2").arg(button->fontMetrics().height()).arg(button->height()));
}

void auditFieldHeight(const QWidget *field, const QWidget *window, QStringList &faults)
{
    int needed = 0;
    if (qobject_cast<const QLineEdit *>(field) || qobject_cast<const QComboBox *>(field)
        || qobject_cast<const QAbstractSpinBox *>(field)) {
        // The style's least height: the font's line and the frame around it.
        needed = field->minimumSizeHint().height();
    } else if (const auto *box = qobject_cast<const QAbstractScrollArea *>(field)) {
        // Text boxes need at least one font line plus the frame on both top and bottom.
        needed = field->fontMetrics().height() + 2 * box->frameWidth();
    }
    if (needed > field->height() + kSlack)
        faults << fault(field, window,
                        QStringLiteral("field is %1 px high, its font and frame need %2").arg(field->height()).arg(needed));
}

} // namespace

namespace LayoutAudit {

QStringList faults(const QWidget *window)
{
    QStringList found;
    // A null or hidden window yields this single message, and nothing else is checked.
    if (!window || !window->isVisible()) {
        found << QStringLiteral("the window is not shown");
        return found;
    }
    if (const QScreen *screen = window->screen()) {
        // A top-level window is measured with its frame, including the title bar. An embedded
        // widget is measured by its own rect mapped to the screen.
        const QRect frame = window->isWindow() ? window->frameGeometry()
                                               : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        if (!screen->availableGeometry().contains(frame))
            found << fault(window, window,
                           QStringLiteral("window %1 reaches outside the screen's available %2")
                               .arg(rectText(frame), rectText(screen->availableGeometry())));
    }
    // findChildren searches recursively, so widgets nested at any depth are visited.
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        if (!widget->isVisible() || !isAudited(widget))
            continue;
        // The parts a combo box or spin box is made of belong to it.
        if (qobject_cast<const QComboBox *>(widget->parentWidget())
            || qobject_cast<const QAbstractSpinBox *>(widget->parentWidget()))
            continue;
        auditPlacement(widget, window, found);
        // Every audited widget gets the placement check, then exactly one type check. The else
        // branch covers line edits, text boxes, combo boxes and spin boxes.
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            auditLabelText(label, window, found);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            auditButtonText(button, window, found);
        else
            auditFieldHeight(widget, window, found);
    }
    return found;
}

} // namespace LayoutAudit
