#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;

// The top of the settings window's panels: a bold title with the panel's own
// button at its end, a grey line under it saying what the panel is for, and
// room for a short red line when something failed.
class SettingsPanelHeader : public QWidget
{
    Q_OBJECT

public:
    // Takes `trailing` (the panel's "Done" or "Save") into its title row.
    SettingsPanelHeader(const QString &title, const QString &subtitle, QAbstractButton *trailing, QWidget *parent);

    // The red line, hidden while empty; the owner names it for its tests.
    QLabel *errorLabel() const { return m_error; }
    void setErrorText(const QString &text);

private:
    QLabel *m_error;
};
