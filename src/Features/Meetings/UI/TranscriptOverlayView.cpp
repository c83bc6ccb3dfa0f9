/*
 * Builds the live transcript panel: a header over a scrollable transcript or summary, a list of
 * questions and answers, a row of chips, and a question field with a stop button. A repeating
 * timer polls the recorder and rewrites the transcript only when its text has changed. The Summary
 * chip and the question field start coroutines on m_fastLLM, whose results are written back only
 * if a QPointer shows the view still exists. Height changes go through updateWindowSizeDebounced,
 * which asks the enclosing TranscriptOverlayWindow for a height from TranscriptDisplayFormat. The
 * summary and chat lists are cleared and rebuilt whole on each change.
 */
#include "Features/Meetings/UI/TranscriptOverlayView.h"

#include "Recording/MeetingRecorder.h"
#include "Features/Meetings/UI/TranscriptDisplayFormat.h"
#include "Features/Meetings/UI/TranscriptOverlayWindow.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

const QString TranscriptOverlayView::listeningText = u"Listening..."_s;
const QString TranscriptOverlayView::noTranscriptSummaryText =
    u"No transcript available yet. Start speaking to generate a summary."_s;

namespace {

constexpr int cornerRadius = 16;

QString rgba(const QColor &color)
{
    // Builds a style-sheet colour from the colour's channels, with alpha given as a 0 to 1
    // fraction.
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

QColor white(qreal opacity)
{
    // Clamping lets callers scale theme opacities, such as borderOpacity * 2.0, without leaving
    // the 0 to 1 range.
    return QColor::fromRgbF(1, 1, 1, float(std::clamp(opacity, 0.0, 1.0)));
}

QLabel *plainLabel(const QString &text, int pointSize, const QColor &color, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // what people said is never markup
    label->setText(text);
    label->setWordWrap(true);
    QFont font = label->font();
    // The size argument is applied in pixels, not points.
    font.setPixelSize(pointSize);
    label->setFont(font);
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(rgba(color)));
    return label;
}

// One line per item, each behind a bullet.
QString bulletList(const QStringList &items)
{
    QString text;
    for (const QString &item : items) {
        if (!text.isEmpty())
            text += u'\n';
        text += u"•  "_s + item;
    }
    return text;
}

void clearLayout(QVBoxLayout *layout)
{
    // deleteLater defers destruction to the event loop, so a rebuild started from a child's own
    // signal does not destroy that child mid-call. Only one level of nested layout is emptied; the
    // summary's progress row is such a layout.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *innerItem = inner->takeAt(0)) {
                if (innerItem->widget())
                    innerItem->widget()->deleteLater();
                delete innerItem;
            }
        }
        delete item;
    }
}

// The scroll area takes the content widget as its own. Callers also fix the height, so maxHeight
// is the same as the height they set.
QScrollArea *transparentScroll(QWidget *content, int maxHeight)
{
    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(maxHeight);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    content->setStyleSheet(u"background: transparent;"_s);
    return scroll;
}

} // namespace

TranscriptOverlayView::TranscriptOverlayView(Services services, QWidget *parent)
    : VisualEffectView(Material::hudWindow, BlendingMode::behindWindow, parent)
    , m_services(std::move(services))
    , m_updateTimer(new QTimer(this))
{
    setObjectName(u"TranscriptOverlayView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildExpandedArea());

    m_chatList = new QWidget;
    m_chatLayout = new QVBoxLayout(m_chatList);
    m_chatLayout->setContentsMargins(0, 8, 0, 8);
    m_chatLayout->setSpacing(12);
    m_chatScroll = transparentScroll(m_chatList, 180);
    m_chatScroll->setFixedHeight(180);
    m_chatScroll->setObjectName(u"overlayChatList"_s);
    m_chatScroll->hide();
    // The chat list gets the layout's stretch and stays hidden until rebuildChatList has at least
    // one entry to show.
    layout->addWidget(m_chatScroll, 1);

    layout->addStretch(0);
    layout->addWidget(buildControlRow());
    layout->addWidget(buildQuestionRow());

    // This applies the chip texts and visibility before the first paint; the transcript label
    // shows "Listening..." until the recorder has text.
    setExpanded(false);
    rebuildSummaryArea();
    updateTranscriptText();

    // Polling rather than signals: refreshTranscript reads the recorder on every tick.
    m_updateTimer->setInterval(refreshIntervalMs);
    connect(m_updateTimer, &QTimer::timeout, this, &TranscriptOverlayView::refreshTranscript);
    m_updateTimer->start();
    // The field is the panel's focus widget: a click anywhere in the panel
    // types there, while showing the panel leaves the keyboard where it was.
    m_questionField->setFocus(Qt::OtherFocusReason);
    setFocusProxy(m_questionField);
    // Deferred because the manager puts the view into its TranscriptOverlayWindow only after this
    // constructor returns; until then window() is the view itself and updateWindowSize would do
    // nothing.
    QTimer::singleShot(0, this, [this] { updateWindowSize(); });
}

QWidget *TranscriptOverlayView::buildExpandedArea()
{
    const ThemeColors colors = ThemeManager::shared().colors();
    m_expandedArea = new QWidget;
    auto *area = new QVBoxLayout(m_expandedArea);
    area->setContentsMargins(0, 8, 0, 0);
    area->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    m_headerTitle = plainLabel(u"Live Transcript"_s, 12, colors.secondaryText);
    m_headerTitle->setObjectName(u"overlayHeaderTitle"_s);
    QFont titleFont = m_headerTitle->font();
    titleFont.setWeight(QFont::DemiBold);
    m_headerTitle->setFont(titleFont);
    header->addWidget(m_headerTitle);
    header->addStretch(1);
    auto *minimise = new QPushButton(u"−"_s);
    minimise->setObjectName(u"overlayMinimiseButton"_s);
    minimise->setFixedSize(18, 18);
    minimise->setCursor(Qt::PointingHandCursor);
    minimise->setStyleSheet(u"QPushButton { border: none; border-radius: 9px; background: %1; color: %2; font-size: 10px; }"_s
                                .arg(rgba(white(colors.hoverOpacity * 0.5)), rgba(colors.tertiaryText)));
    // Minimise only collapses the panel; the expand chip brings it back.
    connect(minimise, &QPushButton::clicked, this, [this] { setExpanded(false); });
    header->addWidget(minimise);
    area->addLayout(header);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(12, 0, 12, 0);
    contentLayout->setSpacing(0);
    m_transcriptText = plainLabel(listeningText, 13, colors.primaryText);
    m_transcriptText->setObjectName(u"overlayTranscriptText"_s);
    m_transcriptText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_transcriptText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentLayout->addWidget(m_transcriptText);
    m_summaryArea = new QWidget;
    m_summaryArea->setObjectName(u"overlaySummaryArea"_s);
    m_summaryLayout = new QVBoxLayout(m_summaryArea);
    m_summaryLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryLayout->setSpacing(12);
    contentLayout->addWidget(m_summaryArea);
    contentLayout->addStretch(1);
    // The transcript and summary share one fixed 200 px scroll area; setExpanded shows one child
    // and hides the other.
    m_contentScroll = transparentScroll(content, 200);
    m_contentScroll->setFixedHeight(200);
    area->addWidget(m_contentScroll, 1);
    return m_expandedArea;
}

QPushButton *TranscriptOverlayView::makeChip(const QString &objectName)
{
    auto *chip = new QPushButton;
    chip->setObjectName(objectName);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFlat(true);
    return chip;
}

QWidget *TranscriptOverlayView::buildControlRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(0);

    m_expandChip = makeChip(u"overlayExpandChip"_s);
    // The expand chip toggles; it is the only control that reopens a collapsed panel except asking
    // a question.
    connect(m_expandChip, &QPushButton::clicked, this, [this] { setExpanded(!m_showContent); });
    layout->addWidget(m_expandChip);

    m_modeChips = new QWidget;
    auto *modes = new QHBoxLayout(m_modeChips);
    modes->setContentsMargins(12, 0, 0, 0);
    modes->setSpacing(2);
    m_transcriptChip = makeChip(u"overlayTranscriptChip"_s);
    m_transcriptChip->setText(u"Transcript"_s);
    connect(m_transcriptChip, &QPushButton::clicked, this, &TranscriptOverlayView::showTranscript);
    m_summaryChip = makeChip(u"overlaySummaryChip"_s);
    m_summaryChip->setText(u"Summary"_s);
    connect(m_summaryChip, &QPushButton::clicked, this, &TranscriptOverlayView::showSummary);
    modes->addWidget(m_transcriptChip);
    modes->addWidget(m_summaryChip);
    layout->addWidget(m_modeChips);
    layout->addStretch(1);
    return row;
}

QWidget *TranscriptOverlayView::buildQuestionRow()
{
    const ThemeColors colors = ThemeManager::shared().colors();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    m_questionField = new QLineEdit;
    m_questionField->setObjectName(u"overlayQuestionField"_s);
    m_questionField->setPlaceholderText(u"Ask about the meeting..."_s);
    m_questionField->setStyleSheet(
        u"QLineEdit { background: transparent; color: %1; font-size: 13px; padding: 6px 12px;"
        " border: 0.5px solid %2; border-radius: 8px; }"
        " QLineEdit:focus { border-color: %3; }"_s.arg(rgba(colors.primaryText), rgba(white(colors.borderOpacity)),
                                                      rgba(white(colors.borderOpacity * 2.0))));
    QPalette palette = m_questionField->palette();
    palette.setColor(QPalette::PlaceholderText, colors.tertiaryText);
    m_questionField->setPalette(palette);
    connect(m_questionField, &QLineEdit::returnPressed, this, &TranscriptOverlayView::sendChatMessage);
    layout->addWidget(m_questionField, 1);

    m_stopButton = new QPushButton;
    m_stopButton->setObjectName(u"overlayStopButton"_s);
    m_stopButton->setToolTip(u"Stop recording"_s);
    m_stopButton->setFixedSize(30, 30);
    m_stopButton->setCursor(Qt::PointingHandCursor);
    m_stopButton->setText(u"■"_s);
    m_stopButton->setStyleSheet(u"QPushButton { border: none; border-radius: 15px; background: %1; color: %2;"
                                " font-size: 12px; font-weight: 600; }"_s
                                    .arg(rgba(KestrinTheme::withOpacity(colors.destructiveColor, 0.6)),
                                         rgba(colors.primaryText)));
    connect(m_stopButton, &QPushButton::clicked, this, &TranscriptOverlayView::stopRecording);
    layout->addWidget(m_stopButton);
    return row;
}

void TranscriptOverlayView::styleChips()
{
    const ThemeColors colors = ThemeManager::shared().colors();
    const QString selected = u"qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)"_s.arg(
        rgba(white(colors.hoverOpacity * 3.0)), rgba(white(colors.hoverOpacity * 1.5)));
    const auto chipStyle = [&](bool active) {
        return u"QPushButton { border: none; border-radius: 5px; padding: 4px 10px; font-size: 10px; font-weight: 500;"
               " background: %1; color: %2; } QPushButton:disabled { color: %3; }"_s
            .arg(active ? selected : u"transparent"_s, rgba(active ? colors.primaryText : colors.tertiaryText),
                 rgba(colors.tertiaryText));
    };
    // Exactly one mode chip looks selected: Transcript unless the summary is showing.
    m_transcriptChip->setStyleSheet(chipStyle(!m_showSummary));
    m_summaryChip->setStyleSheet(chipStyle(m_showSummary));
    m_summaryChip->setText(m_isGeneratingSummary ? u"◌ Summary"_s : u"Summary"_s);
    // Disabling the chip while a summary is being made also keeps its clicks from reaching
    // showSummary.
    m_summaryChip->setEnabled(!m_isGeneratingSummary);

    m_expandChip->setText(m_showContent ? u"Collapse"_s : u"Expand"_s);
    m_expandChip->setIcon(SymbolIcon::icon(m_showContent ? u"chevron.down"_s : u"chevron.up"_s, colors.tertiaryText, 10));
    m_expandChip->setStyleSheet(
        u"QPushButton { border: 0.5px solid %1; border-radius: 6px; padding: 4px 8px; font-size: 11px;"
        " font-weight: 500; color: %2; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4); }"_s
            .arg(rgba(white(colors.borderOpacity * 0.5)), rgba(colors.secondaryText),
                 rgba(white(colors.hoverOpacity * 1.5)), rgba(white(colors.hoverOpacity * 0.5))));
}

void TranscriptOverlayView::setExpanded(bool expanded)
{
    // Only a change of the expanded state resizes here; mode switches resize through their
    // callers' own debounced call.
    const bool changed = expanded != m_showContent;
    m_showContent = expanded;
    m_expandedArea->setVisible(expanded);
    m_modeChips->setVisible(expanded);
    // The header and the child visibility are reapplied on every call, which is how showTranscript
    // and showSummary apply a new mode while keeping the expanded state.
    m_headerTitle->setText(m_showSummary ? u"Live Summary"_s : u"Live Transcript"_s);
    m_transcriptText->setVisible(!m_showSummary);
    m_summaryArea->setVisible(m_showSummary);
    styleChips();
    if (changed)
        updateWindowSizeDebounced();
}

void TranscriptOverlayView::showTranscript()
{
    if (!m_showSummary)
        return;
    m_showSummary = false;
    setExpanded(m_showContent);
    updateWindowSizeDebounced();
}

void TranscriptOverlayView::showSummary()
{
    if (m_isGeneratingSummary || m_showSummary)
        return; // a new summary is made by going to the transcript and back
    // The request starts before the mode flips, so the panel opens on the spinner, or on the
    // no-transcript text when nothing has been heard yet.
    generateOnDemandSummary();
    m_showSummary = true;
    setExpanded(m_showContent);
    updateWindowSizeDebounced();
}

void TranscriptOverlayView::refreshTranscript()
{
    const MeetingRecorder &recorder = m_services.recorder;
    KLOG_DEBUG(UI, u"🔍 OVERLAY DEBUG: recorder.fullTranscript length: "_s + QString::number(recorder.fullTranscript().size()));
    KLOG_DEBUG(UI, u"🔍 OVERLAY DEBUG: currentTranscript length: "_s + QString::number(recorder.realtimeTranscript().size()));
    const QString before = m_fullDisplayTranscript;
    // The recorder's full transcript wins whenever it has text. The realtime one is used only
    // while nothing has been shown, so an empty recorder later never blanks what is already
    // displayed.
    if (!recorder.fullTranscript().isEmpty()) {
        m_fullDisplayTranscript = recorder.fullTranscript();
    } else if (m_fullDisplayTranscript.isEmpty() && !recorder.realtimeTranscript().isEmpty()) {
        m_fullDisplayTranscript = recorder.realtimeTranscript();
        KLOG_DEBUG(UI, u"⚠️ OVERLAY: Using realtime transcript as fallback"_s);
    }
    KLOG_DEBUG(UI, u"🔍 OVERLAY DEBUG: Final fullDisplayTranscript length: "_s + QString::number(m_fullDisplayTranscript.size()));
    // A steady transcript leaves the label untouched on each tick.
    if (m_fullDisplayTranscript != before)
        updateTranscriptText();
}

void TranscriptOverlayView::updateTranscriptText()
{
    const QString shown = TranscriptDisplayFormat::transcriptForDisplay(m_fullDisplayTranscript);
    m_transcriptText->setText(shown.isEmpty() ? listeningText : shown);
}

void TranscriptOverlayView::generateOnDemandSummary()
{
    // With nothing heard, the fixed text shows at once, no request is made and
    // m_isGeneratingSummary stays false.
    if (m_fullDisplayTranscript.isEmpty()) {
        m_onDemandSummary = noTranscriptSummaryText;
        m_onDemandActionItems.clear();
        rebuildSummaryArea();
        return;
    }
    m_isGeneratingSummary = true;
    m_onDemandSummary.clear();
    m_onDemandActionItems.clear();
    rebuildSummaryArea();
    styleChips();
    // The returned task is not kept; the coroutine writes its own result back when it finishes.
    runSummary();
}

QCoro::Task<> TranscriptOverlayView::runSummary()
{
    // The guard is taken before any suspension; after the co_await, members are touched only if
    // the view still exists.
    const QPointer<TranscriptOverlayView> self(this);
    // A copy, so the request uses the transcript as it stood when asked, whatever refreshes happen
    // meanwhile.
    const QString transcript = m_fullDisplayTranscript;
    InMeetingSummary result;
    QString failure;
    try {
        auto task = m_fastLLM.generateSummary(transcript);
        result = co_await std::move(task);
    } catch (const KestrinError &error) {
        failure = u"Failed to generate summary: "_s + error.description();
    }
    if (!self)
        co_return; // the panel closed; the late summary has nowhere to go
    m_isGeneratingSummary = false;
    // On failure the error text takes the summary's place and no action items are kept.
    m_onDemandSummary = failure.isEmpty() ? result.summary : failure;
    m_onDemandActionItems = failure.isEmpty() ? result.actionItems : QStringList();
    rebuildSummaryArea();
    styleChips();
    updateWindowSizeDebounced();
}

void TranscriptOverlayView::rebuildSummaryArea()
{
    const ThemeColors colors = ThemeManager::shared().colors();
    clearLayout(m_summaryLayout);
    // Three states: a spinner while waiting, the bulleted summary once there is text, and
    // otherwise a prompt to click Summary.
    if (m_isGeneratingSummary) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(8);
        row->addWidget(new ProgressSpinner(0.8));
        QLabel *label = plainLabel(u"Generating summary..."_s, 13, colors.secondaryText);
        label->setObjectName(u"overlaySummaryProgress"_s);
        row->addWidget(label, 1);
        m_summaryLayout->addLayout(row);
    } else if (!m_onDemandSummary.isEmpty()) {
        m_summaryLayout->addWidget(plainLabel(u"What's Discussed:"_s, 12, colors.secondaryText));
        // One text for all bullets: a label each made a long summary take
        // minutes to lay out.
        QLabel *bullets = plainLabel(bulletList(TranscriptDisplayFormat::summaryBullets(m_onDemandSummary)), 12,
                                     colors.primaryText);
        bullets->setObjectName(u"overlaySummaryText"_s);
        bullets->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_summaryLayout->addWidget(bullets);
    } else {
        QLabel *prompt = plainLabel(u"Click 'Summary' to generate a summary of the meeting so far."_s, 12,
                                    colors.tertiaryText);
        QFont font = prompt->font();
        font.setItalic(true);
        prompt->setFont(font);
        m_summaryLayout->addWidget(prompt);
    }
    // Action items are cleared whenever a request starts, so they appear only under a finished
    // result.
    if (!m_onDemandActionItems.isEmpty()) {
        m_summaryLayout->addWidget(plainLabel(u"Action Items:"_s, 12, colors.secondaryText));
        QLabel *items = plainLabel(bulletList(m_onDemandActionItems), 12, colors.secondaryText);
        items->setObjectName(u"overlayActionItems"_s);
        m_summaryLayout->addWidget(items);
    }
}

void TranscriptOverlayView::sendChatMessage()
{
    const QString question = m_questionField->text();
    if (question.isEmpty())
        return;
    // An entry without an answer marks a request in flight; updateQuestionField also disables the
    // field then.
    if (!m_chatHistory.isEmpty() && !m_chatHistory.last().answer)
        return; // one question at a time
    m_questionField->clear();
    if (!m_showContent)
        setExpanded(true); // asking opens the panel
    // The empty optional makes the new row show waiting dots until askLLM fills it.
    m_chatHistory.append({question, std::nullopt});
    // This index tells askLLM which entry to fill; askLLM also checks it against the list size
    // before writing.
    const int position = int(m_chatHistory.size()) - 1;
    rebuildChatList();
    updateQuestionField();
    updateWindowSizeDebounced();
    askLLM(position, question, m_fullDisplayTranscript);
}

QCoro::Task<> TranscriptOverlayView::askLLM(int position, QString question, QString transcript)
{
    const QPointer<TranscriptOverlayView> self(this);
    // An empty transcript is replaced by a fixed note, so the model always gets some context.
    const QString context = transcript.isEmpty() ? u"No transcript available yet. The meeting just started."_s : transcript;
    QString answer;
    try {
        auto task = m_fastLLM.askQuestion(question, context);
        answer = co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(UI, u"LLM request failed: "_s + error.description());
        // A failed request still fills the answer, so the waiting row ends and the field is
        // enabled again either way.
        answer = u"Sorry, I couldn't process your question. Error: "_s + error.description();
    }
    if (!self || position >= m_chatHistory.size())
        co_return;
    m_chatHistory[position].answer = answer;
    rebuildChatList();
    updateQuestionField();
}

void TranscriptOverlayView::rebuildChatList()
{
    const ThemeColors colors = ThemeManager::shared().colors();
    clearLayout(m_chatLayout);
    // Each entry becomes a row with a "Q:" line and either its answer or the waiting dots.
    for (int position = 0; position < m_chatHistory.size(); ++position) {
        const ChatEntry &entry = m_chatHistory.at(position);
        auto *row = new QWidget;
        row->setObjectName(u"overlayChatRow"_s);
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(12, 6, 12, 6);
        rowLayout->setSpacing(6);
        auto *questionLine = new QHBoxLayout;
        questionLine->setSpacing(4);
        QLabel *q = plainLabel(u"Q:"_s, 11, colors.tertiaryText);
        q->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        questionLine->addWidget(q, 0, Qt::AlignTop);
        QLabel *questionText = plainLabel(entry.question, 12, colors.secondaryText);
        QFont italic = questionText->font();
        italic.setItalic(true);
        questionText->setFont(italic);
        questionText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        questionLine->addWidget(questionText, 1);
        rowLayout->addLayout(questionLine);
        if (entry.answer) {
            QLabel *answer = plainLabel(*entry.answer, 13, colors.primaryText);
            answer->setObjectName(u"overlayAnswer"_s);
            answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
            rowLayout->addWidget(answer);
        } else {
            QLabel *dots = plainLabel(u"• • •"_s, 13, KestrinTheme::withOpacity(colors.tertiaryText, 0.4));
            dots->setObjectName(u"overlayWaitingDots"_s);
            rowLayout->addWidget(dots);
        }
        m_chatLayout->addWidget(row);
    }
    // The trailing stretch keeps the rows packed at the top when they are shorter than the 180 px
    // area.
    m_chatLayout->addStretch(1);
    m_chatScroll->setVisible(!m_chatHistory.isEmpty());
    // Scrolling waits for the event loop, so the new rows are laid out and the content height
    // includes them.
    QTimer::singleShot(0, m_chatScroll, [scroll = QPointer<QScrollArea>(m_chatScroll)] {
        if (scroll)
            scroll->ensureVisible(0, scroll->widget()->height());
    });
}

void TranscriptOverlayView::updateQuestionField()
{
    const bool waiting = !m_chatHistory.isEmpty() && !m_chatHistory.last().answer;
    // The field stays disabled while an answer is pending, and takes the focus back as soon as
    // none is.
    m_questionField->setEnabled(!waiting);
    if (!waiting)
        m_questionField->setFocus(Qt::OtherFocusReason);
}

void TranscriptOverlayView::stopRecording()
{
    // With the manager's callback, hiding is itself deferred; the recorder is also stopped from
    // the event loop, so this click handler returns before the panel or the recording goes away.
    if (m_services.hideOverlay)
        m_services.hideOverlay();
    MeetingRecorder *recorder = &m_services.recorder;
    // The recorder is the timer's context, so the call is dropped if the recorder is destroyed
    // first.
    QTimer::singleShot(0, recorder, [recorder] { recorder->stopRecording(); });
}

void TranscriptOverlayView::updateWindowSize()
{
    // While one resize is being applied, the flag blocks a nested request here and in
    // updateWindowSizeDebounced.
    if (m_isUpdatingWindowSize)
        return;
    m_isUpdatingWindowSize = true;
    // The cast fails until the view sits in a TranscriptOverlayWindow. The height comes from
    // panelHeight, for example 120 when collapsed with no questions and 570 when expanded with
    // questions; the bottom edge stays where it was.
    if (auto *panel = qobject_cast<TranscriptOverlayWindow *>(window()))
        panel->setHeightPreservingBottom(TranscriptDisplayFormat::panelHeight(m_showContent, !m_chatHistory.isEmpty()),
                                         true);
    m_isUpdatingWindowSize = false;
}

void TranscriptOverlayView::updateWindowSizeDebounced()
{
    if (m_isUpdatingWindowSize)
        return;
    // Each call schedules its own timer. Several quick calls each resize once the delay passes,
    // all to the height computed from the state at that moment.
    QTimer::singleShot(resizeDebounceMs, this, [this] { updateWindowSize(); });
}

void TranscriptOverlayView::paintEvent(QPaintEvent *)
{
    // The backdrop, the warm tint and a hairline, all inside the rounded shape.
    const ThemeColors colors = ThemeManager::shared().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The quarter-pixel inset keeps the 0.5 px hairline inside the widget's bounds.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    painter.fillPath(outline, fillColor());
    // The tint's alpha follows the theme's backgroundOpacity, scaled by 0.8, over the base fill.
    painter.fillPath(outline, QColor::fromRgbF(0.2f, 0.18f, 0.16f, float(colors.backgroundOpacity * 0.8)));
    painter.setPen(QPen(white(colors.borderOpacity * 0.5), 0.5));
    painter.drawPath(outline);
}

void TranscriptOverlayView::resizeEvent(QResizeEvent *event)
{
    VisualEffectView::resizeEvent(event);
    // Without see-through windows the corners are cut from the panel itself.
    if (!isTranslucent() && window()) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(window()->rect()), cornerRadius, cornerRadius);
        // A polygon mask has no antialiasing, so these corners are stepped rather than smooth.
        window()->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
}
