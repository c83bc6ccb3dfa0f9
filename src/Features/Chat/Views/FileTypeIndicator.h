#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// One chip of the drop overlay: a type's symbol above its name.
class FileTypeIndicator : public QWidget
{
    Q_OBJECT

public:
    FileTypeIndicator(const QString &icon, const QString &label, QWidget *parent = nullptr);

    const QString &icon() const noexcept { return m_icon; }
    const QString &label() const noexcept { return m_label; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    const QString m_icon;
    const QString m_label;
};
