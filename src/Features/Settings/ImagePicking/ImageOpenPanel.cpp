/*
 * Opens a non-native, application-modal file panel for one existing picture and returns at once.
 * When the panel finishes, a cancellation or an empty selection is reported as an
 * ImagePickerError. Otherwise PickedImageReader decodes the chosen file on the thread pool, and
 * the image, or failedToLoad if it came back null, goes to the completion on the context's thread.
 */
#include "Features/Settings/ImagePicking/ImageOpenPanel.h"

#include "Features/Settings/ImagePicking/PickedImageReader.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

using namespace Qt::StringLiterals;

void ImageOpenPanel::openImage(QWidget *parent, Completion completion)
{
    auto *panel = new QFileDialog(parent, u"Choose a Picture"_s);
    panel->setObjectName(u"imageOpenPanel"_s);
    // The panel frees itself when closed; the finished handler reads it only while it is still
    // running.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own panel: it keeps our filter and modality on every desktop.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilter(u"Images (*.png *.jpg *.jpeg *.gif *.heic *.heif)"_s);
    panel->setWindowModality(Qt::ApplicationModal);

    // The answer comes back only while the owner lives (the panel is its
    // child, so it cannot finish after the owner has gone).
    QObject *context = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
    // The handler is tied to the panel and dies with it. The later decode result is tied to the
    // context instead, which is the parent or the application.
    QObject::connect(panel, &QFileDialog::finished, panel,
                     [panel, context, completion = std::move(completion)](int outcome) {
                         // A rejected or closed panel counts as a cancellation.
                         if (outcome != QDialog::Accepted) {
                             completion(ImagePickerError(ImagePickerError::userCancelled));
                             return;
                         }
                         const QStringList chosen = panel->selectedFiles();
                         if (chosen.isEmpty()) {
                             completion(ImagePickerError(ImagePickerError::failedToLoad));
                             return;
                         }
                         const QString path = chosen.constFirst();
                         // Only the path goes to the worker, not the panel, which deletes itself
                         // after closing.
                         QtConcurrent::run([path] { return PickedImageReader::read(path); })
                             .then(context, [completion](const QImage &image) {
                                 if (image.isNull())
                                     completion(ImagePickerError(ImagePickerError::failedToLoad));
                                 else
                                     completion(image);
                             });
                     });
    // open() shows the panel and returns at once, unlike exec().
    panel->open();
}
