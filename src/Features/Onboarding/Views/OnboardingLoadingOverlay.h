#pragma once

#include <QWidget>

class QLabel;

// Covers the whole window while onboarding waits for the backend: a dark
// veil with a card holding the logo, a spinner and a short message. It takes
// every click, so nothing behind it can be pressed while it shows.
class OnboardingLoadingOverlay : public QWidget
{
    Q_OBJECT

public:
    // Follows the size of `parent`.
    explicit OnboardingLoadingOverlay(const QString &message, QWidget *parent);

    void setMessage(const QString &message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_message = nullptr;
};
