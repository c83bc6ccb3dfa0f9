#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

// A summary of the meeting so far, with the action items picked out of it.
struct InMeetingSummary
{
    QString summary;
    QStringList actionItems;
};

// The final summary of a finished meeting. When the backend has queued the
// work instead of answering, `text` is the placeholder and
// `isPlaceholder` says so: callers show it but never keep it as a summary.
struct FinalSummary
{
    QString text;
    bool isPlaceholder = false;
};

// The backend's meeting assistant: questions about the meeting so far,
// in-meeting summaries and the final summary. Holds no state; every call
// sends one request with a fresh token. Its own failures are DomainErrors
// of the domain "FastLLMHelper"; transport errors pass through.
class FastLLMHelper
{
public:
    static const QString errorDomain;
    static const QString summaryPlaceholder;
    // The most an answer or an in-meeting summary may bring into the panel;
    // a longer one is cut there and ends with "…".
    static constexpr qsizetype maxPanelReplyLength = 20'000;

    FastLLMHelper();

    // POST "/meeting/in-meeting-qa"; the answer, at most maxPanelReplyLength.
    QCoro::Task<QString> askQuestion(QString question, QString context) const;
    // POST "/meeting/in-meeting-summary"; the summary at most maxPanelReplyLength.
    QCoro::Task<InMeetingSummary> generateSummary(QString transcript) const;
    // POST "/meeting/generate-summary".
    QCoro::Task<FinalSummary> generateFinalSummary(QString transcript) const;

    // The lines of a summary that read as action items: a bullet, hyphen or
    // asterisk and one of "will", "should", "need", "action".
    static QStringList pickActionItems(const QString &summary);
};
