#pragma once

#include "Platform/WindowList/WindowList.h"

// The window list where there is none to read (no X11 display, or a build
// without xcb): lists nothing and says why.
class UnavailableWindowList : public WindowList
{
    Q_OBJECT

public:
    explicit UnavailableWindowList(QString reason, QObject *parent = nullptr);

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    std::optional<WindowInfo> activeWindow() const override { return std::nullopt; }
    QList<WindowInfo> windows() const override { return {}; }
    bool windowExists(quint32) const override { return false; }
    std::optional<WindowSnapshot> snapshot() const override { return std::nullopt; }
    QString windowTitle(quint32) const override { return {}; }

private:
    const QString m_reason;
};
