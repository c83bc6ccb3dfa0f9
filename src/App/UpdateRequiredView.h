#pragma once

#include <QWidget>

class KeyCaptureView;
class QPushButton;
class UpdateManager;

// The blocking screen shown while this version is no longer supported. It
// cannot be dismissed; its one action, the "Update Now" button or the
// Return key (taken by a KeyCaptureView behind the content, wherever the
// pointer is), asks the update manager to fetch the new version.
class UpdateRequiredView : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateRequiredView(UpdateManager &updateManager, QWidget *parent = nullptr);

    QPushButton *updateButton() const noexcept { return m_updateButton; }

    // Holds the keyboard for the whole screen.
    KeyCaptureView *keyCapture() const noexcept { return m_keyCapture; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildContent();

    UpdateManager &m_updateManager;
    QPushButton *m_updateButton = nullptr;
    KeyCaptureView *m_keyCapture = nullptr;
};
