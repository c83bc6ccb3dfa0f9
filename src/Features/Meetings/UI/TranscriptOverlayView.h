#pragma once

#include "Transcription/FastLLMHelper.h"
#include "UI/DesignSystem/VisualEffectView.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class MeetingRecorder;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The live transcript panel's content: the transcript as it grows (taken
// from the recorder every 0.5 s), an on-demand summary with its action
// items, the questions asked about the meeting with their answers, the
// question field and the Stop button.
class TranscriptOverlayView : public VisualEffectView
{
    Q_OBJECT

public:
    struct Services
    {
        MeetingRecorder &recorder;
        // Closes the panel this view lives in.
        std::function<void()> hideOverlay;
    };

    struct ChatEntry
    {
        QString question;
        std::optional<QString> answer;
    };

    static constexpr int refreshIntervalMs = 500;
    static constexpr int resizeDebounceMs = 100;
    static const QString listeningText;
    static const QString noTranscriptSummaryText;

    explicit TranscriptOverlayView(Services services, QWidget *parent = nullptr);

    bool isExpanded() const { return m_showContent; }
    bool isShowingSummary() const { return m_showSummary; }
    bool isGeneratingSummary() const { return m_isGeneratingSummary; }
    const QString &fullDisplayTranscript() const { return m_fullDisplayTranscript; }
    const QList<ChatEntry> &chatHistory() const { return m_chatHistory; }
    const QString &onDemandSummary() const { return m_onDemandSummary; }
    const QStringList &onDemandActionItems() const { return m_onDemandActionItems; }
    QLineEdit *questionField() const { return m_questionField; }

    void setExpanded(bool expanded);
    // The Transcript and Summary chips.
    void showTranscript();
    void showSummary();
    // The question field's Return.
    void sendChatMessage();
    // The Stop button.
    void stopRecording();
    // One refresh from the recorder (the timer's tick).
    void refreshTranscript();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildExpandedArea();
    QWidget *buildControlRow();
    QWidget *buildQuestionRow();
    QPushButton *makeChip(const QString &objectName);
    void styleChips();
    void updateTranscriptText();
    void rebuildSummaryArea();
    void rebuildChatList();
    void updateQuestionField();
    void updateWindowSize();
    void updateWindowSizeDebounced();
    void generateOnDemandSummary();
    QCoro::Task<> runSummary();
    QCoro::Task<> askLLM(int position, QString question, QString transcript);

    Services m_services;
    FastLLMHelper m_fastLLM;

    bool m_showContent = false;
    bool m_showSummary = false;
    bool m_isGeneratingSummary = false;
    bool m_isUpdatingWindowSize = false;
    QString m_fullDisplayTranscript;
    QList<ChatEntry> m_chatHistory;
    QString m_onDemandSummary;
    QStringList m_onDemandActionItems;

    QTimer *m_updateTimer;
    QWidget *m_expandedArea = nullptr;
    QLabel *m_headerTitle = nullptr;
    QLabel *m_transcriptText = nullptr;
    QWidget *m_summaryArea = nullptr;
    QVBoxLayout *m_summaryLayout = nullptr;
    QScrollArea *m_contentScroll = nullptr;
    QScrollArea *m_chatScroll = nullptr;
    QWidget *m_chatList = nullptr;
    QVBoxLayout *m_chatLayout = nullptr;
    QPushButton *m_expandChip = nullptr;
    QWidget *m_modeChips = nullptr;
    QPushButton *m_transcriptChip = nullptr;
    QPushButton *m_summaryChip = nullptr;
    QLineEdit *m_questionField = nullptr;
    QPushButton *m_stopButton = nullptr;
};
