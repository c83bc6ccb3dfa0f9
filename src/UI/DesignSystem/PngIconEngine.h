#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// An icon drawn from PNG files, one per size, each read only when a size is
// drawn (and not kept). It reads them as PNG outright: QIcon's own file
// engine first asks every image plugin about a file, which loads them all.
class PngIconEngine : public QIconEngine
{
public:
    struct File
    {
        QSize size;
        QString path;
    };

    // `files` in any order.
    explicit PngIconEngine(QList<File> files);
    // An icon of the PNG files at `paths`, their sizes read from their
    // headers; files that cannot be read are left out.
    static QIcon icon(const QStringList &paths);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine *clone() const override;
    bool isNull() override;

private:
    // The smallest file that covers `size`, else the largest.
    const File *fileFor(const QSize &size) const;

    QList<File> m_files; // smallest first
};
