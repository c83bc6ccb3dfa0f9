#pragma once

#include <QWidget>

#include <functional>

// Takes the keyboard for a whole screen without any text control having the
// focus: every key that types characters is handed, unchanged, to the
// callback (a carriage return for Return) and goes no further; keys without
// characters take the ordinary route. It takes the focus whenever it is
// shown in a window; a control that takes the focus later keeps it.
class KeyCaptureView : public QWidget
{
    Q_OBJECT

public:
    using KeyPressHandler = std::function<void(const QString &characters)>;

    explicit KeyCaptureView(QWidget *parent = nullptr);

    void setOnKeyPress(KeyPressHandler handler) { m_onKeyPress = std::move(handler); }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    KeyPressHandler m_onKeyPress;
};
