/*
 * Builds the feedback sheet: a translucent widget with a centred card holding a text editor, two
 * message lines and the "Text founders" and Send buttons. submitFeedback trims the text, marks the
 * sheet as sending and hands the text to the service. finishSubmission runs only while the sheet
 * lives; it shows the success or error line, and on success it clears the editor and starts the
 * close timer. Two one-shot timers from the injected factory (Qt's by default) delay the editor's
 * focus and the closing, and dismiss cancels both before calling the owner. updateSendButton keeps
 * the send button's enabled state and fill in step with the editor and the sending flag.
 */
#include "Features/Settings/Views/FeedbackView.h"

#include "API/Database/SupabaseService.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Platform/UrlOpener.h"
#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int cardWidth = 420;
// Clear space around the card where its shadow is drawn; clicks there close the sheet.
constexpr int shadowRoom = 30;
constexpr int editorHeight = 120;
// Only this many leading characters of the feedback reach the debug log.
constexpr int logPreviewLength = 50;

// A default-constructed QFont uses the application's default family; only size and weight are set
// here.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The number in international form: an optional "+" and up to 15 digits.
bool isPlausiblePhoneNumber(const QString &number)
{
    // Built once and reused. Example: "+12345" matches; "12" has too few digits, and "123-45"
    // fails because dashes are not allowed.
    static const QRegularExpression pattern(u"^\\+?[0-9]{3,15}$"_s);
    return pattern.match(number).hasMatch();
}

} // namespace

FeedbackView::FeedbackView(SupabaseService &service, std::function<void()> onDismiss, QWidget *parent,
                           OneShotTimerFactory timers)
    : QWidget(parent)
    , m_service(service)
    , m_onDismiss(std::move(onDismiss))
{
    // An empty factory falls back to real Qt timers; a caller may pass its own.
    if (!timers)
        timers = QtOneShotTimer::factory();
    // Two separate timers, so cancelling or firing one never touches the other.
    m_focusTimer = timers();
    m_closeTimer = timers();

    setObjectName(u"feedbackView"_s);
    // Translucent, so only the card and its shadow paint, and the area around them shows what lies
    // underneath.
    setAttribute(Qt::WA_TranslucentBackground);

    auto *layout = new QVBoxLayout(this);
    // Room for the card's shadow (blur 40, 10 down) inside the sheet.
    layout->setContentsMargins(shadowRoom, shadowRoom, shadowRoom, shadowRoom + 10);
    layout->addStretch();
    layout->addWidget(buildCard(), 0, Qt::AlignHCenter);
    layout->addStretch();

    // Both message lines start hidden. setSubmitting(false) sets the label to Send, hides the
    // spinner and runs updateSendButton once.
    showMessages(false, false);
    setSubmitting(false);
}

// The timers go with the sheet: a pending close never reaches a later one.
FeedbackView::~FeedbackView() = default;

QWidget *FeedbackView::buildCard()
{
    // Stored before the rest is built, because buildMessageLine parents its lines on it and
    // mousePressEvent tests its geometry.
    m_card = new QWidget(this);
    m_card->setObjectName(u"feedbackCard"_s);
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setFixedWidth(cardWidth);
    m_card->setStyleSheet(u"#feedbackCard { background: rgba(0, 0, 0, 230); border: 1px solid rgba(255, 255, 255, 26);"
                          " border-radius: 16px; }"_s);
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 10);
    m_card->setGraphicsEffect(shadow);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    auto *title = new QLabel(u"Send feedback"_s, m_card);
    title->setFont(systemFont(18, QFont::DemiBold));
    title->setStyleSheet(u"color: white;"_s);
    header->addWidget(title);
    header->addStretch();
    auto *closeButton = new QPushButton(m_card);
    closeButton->setObjectName(u"feedbackCloseButton"_s);
    closeButton->setAccessibleName(tr("Close feedback"));
    closeButton->setFixedSize(24, 24);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setIcon(SymbolIcon::icon(u"xmark"_s, QColor(255, 255, 255, 140), 14));
    closeButton->setIconSize(QSize(14, 14));
    closeButton->setStyleSheet(u"QPushButton { background: rgba(128, 128, 128, 26); border: none; border-radius: 12px; }"_s);
    // Closing goes through dismiss, so both timers are cancelled too.
    connect(closeButton, &QPushButton::clicked, this, &FeedbackView::dismiss);
    header->addWidget(closeButton);
    column->addLayout(header);

    m_editor = new QPlainTextEdit(m_card);
    m_editor->setObjectName(u"feedbackEditor"_s);
    m_editor->setAccessibleName(tr("Feedback"));
    // Tab moves on to the sheet's buttons instead of typing a tab.
    m_editor->setTabChangesFocus(true);
    m_editor->setFixedHeight(editorHeight);
    m_editor->setFont(systemFont(14));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setStyleSheet(u"QPlainTextEdit { color: white; background: rgba(255, 255, 255, 26);"
                            " border: 1px solid rgba(255, 255, 255, 26); border-radius: 12px; padding: 12px; }"_s);
    // Each keystroke re-evaluates the send button, which is restyled only when the editor flips
    // between empty and not empty.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FeedbackView::updateSendButton);
    column->addWidget(m_editor);

    // The success and error lines sit between the editor and the buttons; only showMessages shows
    // or hides them.
    m_successLine = buildMessageLine(u"feedbackSuccessLine"_s, u"checkmark.circle.fill"_s, QColor(52, 199, 89),
                                     u"Feedback sent successfully"_s);
    column->addWidget(m_successLine);
    m_errorLine = buildMessageLine(u"feedbackErrorLine"_s, u"exclamationmark.circle.fill"_s, QColor(255, 59, 48),
                                   u"Failed to send feedback"_s);
    column->addWidget(m_errorLine);

    column->addWidget(buildButtonRow());
    return m_card;
}

QWidget *FeedbackView::buildMessageLine(const QString &objectName, const QString &symbol, const QColor &color,
                                        const QString &text)
{
    auto *line = new QWidget(m_card);
    line->setObjectName(objectName);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(line);
    row->addWidget(icon);
    auto *label = new QLabel(text, line);
    label->setObjectName(objectName + u"Text"_s);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(13));
    row->addWidget(label);
    row->addStretch();
    // The line fades in by its colour: the card's shadow is a graphics
    // effect already, and Qt paints no effect inside another.
    auto *fadeIn = new QVariantAnimation(line);
    fadeIn->setDuration(KestrinAnimations::standardDurationMs);
    fadeIn->setEasingCurve(KestrinAnimations::easeInOut());
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    // The pixel ratio is read once, when the line is built, and every pixmap of the fade uses it.
    const qreal ratio = devicePixelRatioF();
    // Each animation step repaints icon and text in the colour with an alpha from 0 to 1. Example:
    // halfway, the alpha is 0.5, so the green shows at half strength.
    const auto paintAt = [icon, label, symbol, color, ratio](const QVariant &value) {
        QColor shown = color;
        shown.setAlphaF(float(value.toReal()));
        icon->setPixmap(SymbolIcon::pixmap(symbol, shown, 14, ratio));
        label->setStyleSheet(u"color: %1;"_s.arg(shown.name(QColor::HexArgb)));
    };
    // The line is the context, so the connection ends with the line.
    connect(fadeIn, &QVariantAnimation::valueChanged, line, paintAt);
    // Painted fully opaque at once, so a line that is shown without running its fade is still
    // visible.
    paintAt(1.0);
    return line;
}

QWidget *FeedbackView::buildButtonRow()
{
    auto *buttons = new QWidget(m_card);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *textFounders = new QPushButton(u"Text founders"_s, buttons);
    textFounders->setObjectName(u"feedbackTextFoundersButton"_s);
    textFounders->setCursor(Qt::PointingHandCursor);
    textFounders->setFont(systemFont(14, QFont::Medium));
    textFounders->setStyleSheet(u"QPushButton { color: rgba(255, 255, 255, 179); background: transparent;"
                                " border: 1px solid rgba(255, 255, 255, 77); border-radius: 8px; padding: 10px 0; }"_s);
    connect(textFounders, &QPushButton::clicked, this, &FeedbackView::messageFounders);
    // A stretch factor of 1 on both buttons splits the row evenly.
    row->addWidget(textFounders, 1);

    // The send button holds the spinner and its text as children that let clicks through.
    m_sendButton = new QPushButton(buttons);
    m_sendButton->setObjectName(u"feedbackSendButton"_s);
    // Its text is a label inside it, which changes while it sends.
    m_sendButton->setAccessibleName(tr("Send feedback"));
    m_sendButton->setCursor(Qt::PointingHandCursor);
    auto *content = new QHBoxLayout(m_sendButton);
    content->setContentsMargins(0, 10, 0, 10);
    content->setSpacing(6);
    content->addStretch();
    // The spinner and label ignore the mouse, so a press anywhere on the button reaches the
    // button.
    m_sendSpinner = new ProgressSpinner(0.7, m_sendButton);
    m_sendSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(m_sendSpinner);
    m_sendLabel = new QLabel(m_sendButton);
    m_sendLabel->setObjectName(u"feedbackSendLabel"_s);
    m_sendLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sendLabel->setFont(systemFont(14, QFont::DemiBold));
    // Dimmed with its button while a send runs or there is nothing to send.
    m_sendLabel->setStyleSheet(
        u"QLabel { color: white; background: transparent; } QLabel:disabled { color: rgba(255, 255, 255, 115); }"_s);
    content->addWidget(m_sendLabel);
    content->addStretch();
    // The button has no text of its own, so its height comes from the inner layout's hint: the
    // label plus 10 pixels above and below.
    m_sendButton->setMinimumHeight(content->sizeHint().height());
    connect(m_sendButton, &QPushButton::clicked, this, &FeedbackView::submitFeedback);
    row->addWidget(m_sendButton, 1);
    return buttons;
}

void FeedbackView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Guarded so the delayed call does nothing when the editor is gone by then.
    const QPointer<QPlainTextEdit> editor(m_editor);
    // Every show queues focus for the editor after focusDelay; dismiss cancels a pending one.
    m_focusTimer->start(focusDelay, [editor] {
        if (editor)
            editor->setFocus(Qt::OtherFocusReason);
    });
}

void FeedbackView::mousePressEvent(QMouseEvent *event)
{
    // Presses on the card reach the card's own widgets first; only the
    // transparent area around it arrives here.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FeedbackView::submitFeedback()
{
    const QString feedback = m_editor->toPlainText().trimmed();
    // Blank text or a send already running: nothing happens, which also covers a second click
    // before the answer.
    if (feedback.isEmpty() || m_isSubmitting)
        return;
    setSubmitting(true);
    // Hidden at once, so a new send never shows the last result.
    showMessages(false, false);
    KLOG_DEBUG(UI, u"Submitting feedback: "_s + feedback.left(logPreviewLength) + u"..."_s);

    const QPointer<FeedbackView> self(this);
    // The answer may come after the sheet is gone; the guard drops it then.
    m_service.submitFeedback(feedback, [self](bool success) {
        if (self)
            self->finishSubmission(success);
    });
}

void FeedbackView::finishSubmission(bool success)
{
    setSubmitting(false);
    // Exactly one of the two lines shows after an answer.
    showMessages(success, !success);
    if (!success)
        return;
    // Clearing fires textChanged and so updateSendButton, which disables Send and switches to the
    // empty fill.
    m_editor->clear();
    // The lambda uses this directly; the timer belongs to the sheet and is destroyed with it.
    m_closeTimer->start(closeDelay, [this] { dismiss(); });
}

void FeedbackView::messageFounders()
{
    // The number is the configured value named by smsNumberKey; nothing opens unless it passes the
    // phone-number check.
    const QString number = Env::get(QString::fromLatin1(smsNumberKey));
    if (!isPlausiblePhoneNumber(number)) {
        KLOG_WARNING(UI, u"No valid %1 is configured; not opening a text message"_s.arg(QLatin1StringView(smsNumberKey)));
        return;
    }
    // StrictMode makes a malformed address come out invalid instead of being corrected, and an
    // invalid link is not opened.
    const QUrl link(u"sms:"_s + number, QUrl::StrictMode);
    if (!link.isValid() || !UrlOpener::open(link))
        KLOG_WARNING(UI, u"Could not open the text-message link"_s);
}

void FeedbackView::dismiss()
{
    // Both timers stop first, so a pending focus or close does not run after the owner has
    // reacted.
    m_focusTimer->cancel();
    m_closeTimer->cancel();
    // The owner may delete the sheet inside the call: nothing after it.
    const auto onDismiss = m_onDismiss;
    if (onDismiss)
        onDismiss();
}

// Runs when a send starts and when it ends; the spinner shows and the label reads "Sending..."
// only while one runs.
void FeedbackView::setSubmitting(bool submitting)
{
    m_isSubmitting = submitting;
    m_sendSpinner->setVisible(submitting);
    m_sendLabel->setText(submitting ? u"Sending..."_s : u"Send"_s);
    updateSendButton();
}

void FeedbackView::showMessages(bool success, bool error)
{
    for (const auto &[line, shown] : {std::pair{m_successLine, success}, std::pair{m_errorLine, error}}) {
        // The fade made in buildMessageLine is each line's only direct QVariantAnimation child;
        // the layout and labels are of other types.
        auto *fadeIn = line->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        if (!shown) {
            // Out at once: the next press must not show the old answer.
            fadeIn->stop();
            line->hide();
        } else if (line->isHidden()) {
            line->show();
            fadeIn->start();
        }
    }
}

void FeedbackView::updateSendButton()
{
    const QString text = m_editor->toPlainText();
    // Enabled only when no send runs and the trimmed text is not empty. Example: "   " keeps the
    // button disabled, yet it gets the lighter fill below.
    m_sendButton->setEnabled(!m_isSubmitting && !text.trimmed().isEmpty());
    // Any text, even blanks, gives the lighter fill; an empty editor the grey
    // one. Restyled only when that flips, not on every keystroke.
    const bool empty = text.isEmpty();
    // m_sendFillIsEmpty remembers which fill was applied last, so an unchanged state returns
    // before any restyling.
    if (m_sendFillIsEmpty == empty)
        return;
    m_sendFillIsEmpty = empty;
    const QString fill = empty
                             ? u"rgba(128, 128, 128, 77)"_s
                             : u"qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgba(255, 255, 255, 38),"
                               " stop: 1 rgba(255, 255, 255, 20))"_s;
    m_sendButton->setStyleSheet(u"QPushButton#feedbackSendButton { background: %1; border: none; border-radius: 8px; }"_s
                                    .arg(fill));
}
