#pragma once

#include <QWidget>

class QPushButton;
class UpdateManager;

// The blocking screen shown while this version is no longer supported. It
// cannot be dismissed; its one action, the "Update Now" button or the
// Return key, asks the update manager to fetch the new version.
class UpdateRequiredView : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateRequiredView(UpdateManager &updateManager, QWidget *parent = nullptr);

    QPushButton *updateButton() const noexcept { return m_updateButton; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildContent();

    UpdateManager &m_updateManager;
    QPushButton *m_updateButton = nullptr;
};
