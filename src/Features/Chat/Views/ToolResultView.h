#pragma once

#include "AppState/ToolResultDisplay.h"

#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

// A tool result in the transcript: a green or orange tinted card saying
// whether the tool succeeded, a two-line preview of its output and, unfolded,
// the whole output in a monospaced box. It always starts folded.
class ToolResultView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int previewLength = 100;

    explicit ToolResultView(std::shared_ptr<const ToolResultDisplay> toolResult, QWidget *parent = nullptr);

    bool isExpanded() const noexcept { return m_isExpanded; }
    void setExpanded(bool expanded);

    // "Tool Result" or "Tool Failed".
    static QString statusTitle(bool isSuccess);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFoldState();

    const std::shared_ptr<const ToolResultDisplay> m_toolResult;
    bool m_isExpanded = false;
    QToolButton *m_foldButton = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_fullText = nullptr;
};
