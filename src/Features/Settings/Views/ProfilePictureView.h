#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class ProgressSpinner;

// The user's picture as a circle: the picture behind the avatar address when
// it loads, else the default picture. Only http(s) addresses are fetched,
// bounded in size and time like the app icons; a spinner shows meanwhile.
// In edit mode a click asks for a new picture.
class ProfilePictureView : public QWidget
{
    Q_OBJECT

public:
    explicit ProfilePictureView(int side, QWidget *parent = nullptr);

    // Shows the picture at `address`. A revision above 0 fetches it past any
    // cache: the picture behind the address was replaced.
    void setAddress(const std::optional<QString> &address, int revision);
    void setEditable(bool editable);

    bool isLoading() const { return m_loading; }
    bool showsLoadedPicture() const { return !m_picture.isNull(); }
    // The address last fetched, with its cache-busting query; empty when none was.
    QUrl requestedUrl() const { return m_requestedUrl; }

    QSize sizeHint() const override { return {m_side, m_side}; }

Q_SIGNALS:
    void clicked();
    void loadFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    static QCoro::Task<> download(QPointer<ProfilePictureView> self, QUrl url, quint64 generation);
    void finishLoading(std::optional<QImage> picture, quint64 generation);
    void setLoading(bool loading);

    const int m_side;
    ProgressSpinner *m_spinner;
    QImage m_default;
    QImage m_picture;
    QUrl m_requestedUrl;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_editable = false;
    bool m_hovered = false;
};
