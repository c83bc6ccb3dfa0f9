#pragma once

#include <QPushButton>

// The onboarding screens' primary button: the title with a trailing arrow on
// a frosted capsule. The arrow is left out while loading and when the title
// carries an arrow of its own. Loading changes nothing else: the button
// still reacts unless it is disabled.
class StandardButton : public QPushButton
{
    Q_OBJECT

public:
    explicit StandardButton(const QString &title, QWidget *parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    bool showsArrow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_loading = false;
};
