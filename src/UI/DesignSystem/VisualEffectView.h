#pragma once

#include <QWidget>

class X11Display;

// A backdrop surface. Where the desktop composites windows, a surface that
// blends behind the window lets the desktop show through (tinted); where it
// cannot (no compositor, or the headless platform), the surface is an opaque
// fill in the design's dark colour, so text on it stays readable. The effect
// does not depend on whether the window is active.
class VisualEffectView : public QWidget
{
    Q_OBJECT

public:
    // The looks the program uses, from darkest to lightest tint.
    enum class Material { hudWindow, popover, sidebar, menu, underWindowBackground };
    Q_ENUM(Material)

    enum class BlendingMode {
        // The desktop behind the window shows through.
        behindWindow,
        // The window's own content behind this view shows through.
        withinWindow,
    };
    Q_ENUM(BlendingMode)

    VisualEffectView(Material material, BlendingMode blendingMode, QWidget *parent = nullptr);

    Material material() const { return m_material; }
    void setMaterial(Material material);
    BlendingMode blendingMode() const { return m_blendingMode; }
    void setBlendingMode(BlendingMode blendingMode);

    // Whether see-through windows can work on this desktop: on Wayland, or
    // on X11 with a compositor (asked of the process's X11 display).
    static bool isTranslucencySupported();
    static bool isTranslucencySupported(const X11Display &x11);
    // Asks for a see-through top-level window where that works. Call before
    // the window is first shown; later calls have no effect.
    static void prepareWindow(QWidget *window);
    // Whether this view currently lets something behind it show through.
    bool isTranslucent() const;

    // The colour this view fills itself with in its current state.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Material m_material;
    BlendingMode m_blendingMode;
};
