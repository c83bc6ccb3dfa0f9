#pragma once

#include <QColor>

// The program's named brand colours. Each is built once, on first use; the
// function-local statics make that first use safe from any thread.
class KestrinTheme
{
public:
    KestrinTheme() = delete;

    static const QColor &kestrinRosePrimary();
    static const QColor &kestrinRoseTertiary();
    static const QColor &kestrinRoseQuaternary();
    static const QColor &kestrinRoseQuinary();
    static const QColor &kestrinMarvoBlack();
    static const QColor &selectionBackground();
    static const QColor &materialThick();

    // `color` with its alpha multiplied by `factor` (clamped to 0...1), for
    // the many places that draw a named colour a little lighter or stronger.
    static QColor withOpacity(const QColor &color, qreal factor);
};
