#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Keeps the keyboard inside a modal overlay laid over a window (a popup, a
// panel, a sheet, a menu) while it shows, and hands the focus back to the
// control that opened it when it hides.
//
// While the overlay shows and no overlay opened after it does: Tab and
// Shift+Tab cycle through the overlay's controls only; a control that
// disables itself (a button whose request runs) parks the focus on the
// overlay and gets it back when it is enabled again; focus that would fall
// to the window behind (a control hidden, a click behind) comes back. When
// the overlay shows it takes the focus unless a control of its own already
// has it; when it hides, the focus goes back to the control that had it
// before. Escape that no control inside used runs the escape action.
class OverlayFocusScope : public QObject
{
    Q_OBJECT

public:
    // Watches `overlay` and lives as long as it does.
    explicit OverlayFocusScope(QWidget *overlay);
    ~OverlayFocusScope() override;

    // The scope watching `overlay`, if any.
    static OverlayFocusScope *of(const QWidget *overlay);
    // The scope that holds the keyboard now (the last shown), or null.
    static OverlayFocusScope *top();

    QWidget *overlay() const { return m_overlay; }
    // The control the focus goes back to when the overlay hides.
    QWidget *opener() const { return m_opener; }
    void setOpener(QWidget *opener) { m_opener = opener; }
    void setEscapeAction(std::function<void()> action) { m_onEscape = std::move(action); }
    bool isActive() const { return m_active; }
    // Gives the focus back now, for an overlay that fades out before it hides.
    void release() { deactivate(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activate();
    void deactivate();
    bool holds(const QWidget *widget) const;
    void focusChanged(QWidget *old, QWidget *now);
    bool cycle(QWidget *from, bool forward);
    void park(QWidget *control);
    void focusInside(QWidget *target);

    QWidget *m_overlay;
    QPointer<QWidget> m_opener;
    QPointer<QWidget> m_parked;
    std::function<void()> m_onEscape;
    bool m_active = false;
    bool m_moving = false;
};
