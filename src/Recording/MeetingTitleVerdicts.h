#pragma once

#include "Platform/WindowList/OnScreenWindow.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// Whether each window's title looks like a meeting (MeetingWindowRules),
// judged once per window and title rather than at every pass: a thousand
// windows named like a meeting cost a thousand judgements, once. A verdict
// lasts while its window stays on screen under that title.
class MeetingTitleVerdicts
{
public:
    bool isMeetingWindow(const OnScreenWindow &window);
    // Forgets the verdicts of windows not in `onScreen` under the same title.
    void keepOnly(const QList<OnScreenWindow> &onScreen);

    // Titles judged so far, and verdicts held now.
    qint64 judgements() const noexcept { return m_judgements; }
    qsizetype size() const noexcept { return m_verdicts.size(); }

private:
    using WindowTitle = QPair<quint32, QString>;
    QHash<WindowTitle, bool> m_verdicts;
    qint64 m_judgements = 0;
};
