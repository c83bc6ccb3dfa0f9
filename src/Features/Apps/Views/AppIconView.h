#pragma once

#include "Features/Apps/Views/AppIcon.h"

#include <QWidget>

class AppState;

// An app's logo as a widget of its own (see AppIcon).
class AppIconView : public QWidget
{
    Q_OBJECT

public:
    using Look = AppIcon::Look;

    AppIconView(const Look &look, QWidget *parent = nullptr);

    // Shows `app`'s icon, loading it through `appState` (may be null: the
    // placeholder stays).
    void showIcon(const AppModel &app, AppState *appState) { m_icon->show(app, appState); }
    bool hasImage() const { return m_icon->hasImage(); }

    QSize sizeHint() const override { return {m_icon->look().side, m_icon->look().side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon *m_icon;
};
