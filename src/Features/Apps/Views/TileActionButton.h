#pragma once

#include <QPushButton>

class ProgressSpinner;

// The tile's 60 x 26 capsule: "Get", "Remove", or a small spinner while the
// tile waits for the backend.
class TileActionButton : public QPushButton
{
    Q_OBJECT

public:
    enum class Look { get, remove, busy };

    explicit TileActionButton(QWidget *parent = nullptr);

    Look look() const { return m_look; }
    void setLook(Look look);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look = Look::get;
    ProgressSpinner *m_spinner = nullptr;
};
