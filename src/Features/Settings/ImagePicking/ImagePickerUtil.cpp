#include "Features/Settings/ImagePicking/ImagePickerUtil.h"

#include "Features/Settings/ImagePicking/PickedImageReader.h"
#include "Foundation/Logging/Logger.h"

#include <QFileInfo>
#include <QFuture>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// What reading a dropped file found; logged and delivered on the main thread.
struct LoadedFile
{
    QImage image;
    qint64 size = -1;
};

// A dropped file counts as a picture when its type (by name, or by content
// where the name says nothing) is an image type.
bool isImageFile(const QString &path)
{
    return QMimeDatabase().mimeTypeForFile(path).name().startsWith(u"image/"_s);
}

QString firstImageFormat(const QMimeData &mimeData)
{
    const QStringList formats = mimeData.formats();
    for (const QString &format : formats) {
        if (format.startsWith(u"image/"_s))
            return format;
    }
    return {};
}

void deliverLater(QObject *context, ImagePickerUtil::ImageCompletion completion, QImage image)
{
    QMetaObject::invokeMethod(
        context, [completion = std::move(completion), image = std::move(image)] { completion(image); },
        Qt::QueuedConnection);
}

// Runs `work` on the global pool, then `done` with its result on
// `context`'s thread while `context` lives. Always queued: a worker that
// finished before the continuation was attached must not call back inside
// the caller.
template<typename Work, typename Done>
void runThenDeliver(QObject *context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    QtConcurrent::run(std::move(work)).then(context, [context, done = std::move(done)](const Result &result) {
        QMetaObject::invokeMethod(context, [done, result] { done(result); }, Qt::QueuedConnection);
    });
}

// The file at `path` is read on a worker; the result is logged and delivered
// on `context`'s thread.
void loadImage(const QString &path, QObject *context, ImagePickerUtil::ImageCompletion completion)
{
    const auto read = [path] {
        LoadedFile loaded;
        loaded.image = PickedImageReader::read(path);
        loaded.size = QFileInfo(path).size();
        return loaded;
    };
    runThenDeliver(context, read, [path, completion = std::move(completion)](const LoadedFile &loaded) {
        if (loaded.image.isNull()) {
            KLOG_ERROR(UI, u"Failed to load image from URL: "_s + path);
            completion({});
            return;
        }
        if (loaded.size > ImagePickerUtil::kLargeFileBytes)
            KLOG_WARNING(UI, u"Image file too large: %1 bytes"_s.arg(loaded.size));
        KLOG_INFO(UI, u"Successfully loaded image: %1x%2"_s.arg(loaded.image.width()).arg(loaded.image.height()));
        completion(loaded.image);
    });
}

void loadBytes(QByteArray bytes, QObject *context, ImagePickerUtil::ImageCompletion completion)
{
    const auto read = [bytes = std::move(bytes)] { return PickedImageReader::read(bytes); };
    runThenDeliver(context, read, [completion = std::move(completion)](const QImage &image) {
        if (image.isNull()) {
            KLOG_ERROR(UI, u"Unsupported dropped item type"_s);
            completion({});
            return;
        }
        KLOG_INFO(UI, u"Successfully loaded dropped image from data"_s);
        completion(image);
    });
}

} // namespace

void ImagePickerUtil::handleImageDrop(const QMimeData *mimeData, QObject *context, ImageCompletion completion)
{
    if (!mimeData) {
        completion({});
        return;
    }

    if (mimeData->hasUrls()) {
        const QUrl url = mimeData->urls().constFirst();
        if (!url.isLocalFile()) {
            // Only files on this machine are read; nothing is downloaded.
            KLOG_ERROR(UI, u"Cannot access security scoped resource: "_s + url.path());
            completion({});
            return;
        }
        if (!isImageFile(url.toLocalFile())) {
            KLOG_WARNING(UI, u"Dropped item is not an image"_s);
            completion({});
            return;
        }
        loadImage(url.toLocalFile(), context, std::move(completion));
        return;
    }

    // Encoded bytes (another program's drop) are decoded on a worker.
    const QString format = firstImageFormat(*mimeData);
    if (!format.isEmpty()) {
        loadBytes(mimeData->data(format), context, std::move(completion));
        return;
    }
    if (!mimeData->hasImage()) {
        KLOG_WARNING(UI, u"Dropped item is not an image"_s);
        completion({});
        return;
    }
    // A picture handed over already decoded, within this program.
    const QImage image = qvariant_cast<QImage>(mimeData->imageData());
    if (image.isNull()) {
        KLOG_ERROR(UI, u"Unsupported dropped item type"_s);
        completion({});
        return;
    }
    KLOG_INFO(UI, u"Successfully loaded dropped image from data"_s);
    deliverLater(context, std::move(completion), image);
}

std::optional<QByteArray> ImagePickerUtil::imageToData(const QImage &image, ImageFormat format,
                                                       double compressionQuality)
{
    return ProfileImageEncoding::imageData(image, format, compressionQuality);
}

QImage ImagePickerUtil::resizeImage(const QImage &image, const QSize &maxSize)
{
    return ProfileImageEncoding::resizeImage(image, maxSize);
}
