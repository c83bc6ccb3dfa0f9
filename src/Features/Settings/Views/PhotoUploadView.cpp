/*
 * A sheet for choosing a profile picture and uploading it. The constructor builds, from top to
 * bottom: a header with Cancel; a stack whose page 0 is the drop zone and page 1 is the circular
 * preview with a status line; a red error line; and the Remove and Upload row. It then calls
 * refresh once. State is kept in m_selectedImage, m_isUploading and m_uploadError; their setters
 * store a value and call refresh, which sets every dependent widget from them. The drop zone and
 * the preview are plain widgets whose drag and paint events are handled in eventFilter.
 * Asynchronous callbacks check QPointers, and dismiss runs onDismiss at most once.
 */
#include "Features/Settings/Views/PhotoUploadView.h"

#include "API/Database/SupabaseService.h"
#include "Features/Settings/ImagePicking/ImageOpenPanel.h"
#include "Features/Settings/ImagePicking/ImagePickerUtil.h"
#include "Features/Settings/Models/UserSettings.h"
#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize kDropZoneSize{400, 280};
constexpr int kSheetMargin = 32;
constexpr int kPreviewDiameter = 240;
// Room around the circle for its shadow (10 blur, 5 down).
constexpr int kPreviewMargin = 12;

// Percent of 255, truncated: white(30) has alpha 76.
QColor white(int percent)
{
    return QColor(255, 255, 255, percent * 255 / 100);
}

QColor grey(int percent)
{
    return QColor(142, 142, 147, percent * 255 / 100);
}

QLabel *plainLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // The caller's style comes first, and the appended transparent background applies to every
    // label made here.
    label->setStyleSheet(style + u" background: transparent;"_s);
    return label;
}

} // namespace

PhotoUploadView::PhotoUploadView(UserSettings &userSettings, SupabaseService &service,
                                 std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_userSettings(userSettings)
    , m_service(service)
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(u"photoUploadView"_s);
    // The designed size where there is room; in a smaller sheet the frame
    // scrolls it up and down, and it gives up width down to its drop zone's.
    setMaximumSize(kSize);
    // 400 + 2 × 32 = 464, which is the narrowest width that still fits the fixed drop zone inside
    // the margins.
    setMinimumWidth(kDropZoneSize.width() + 2 * kSheetMargin);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSheetMargin, kSheetMargin, kSheetMargin, kSheetMargin);
    layout->setSpacing(32);
    // The build helpers cast layout() to QVBoxLayout, so they must run after the layout above is
    // made. Their call order sets the vertical order of the sections.
    buildHeader();
    buildPictureArea();

    m_error = plainLabel({}, u"color: #ff3b30; font-size: 11px; padding: 0 16px;"_s, this);
    m_error->setObjectName(u"uploadError"_s);
    m_error->setWordWrap(true);
    layout->addWidget(m_error);
    layout->addStretch(1);
    buildButtonRow();
    // Sets the first page and hides Remove and Upload, because no image is chosen yet.
    refresh();
}

void PhotoUploadView::buildHeader()
{
    auto *header = new QHBoxLayout;
    auto *title = plainLabel(u"Upload Profile Picture"_s, u"font-size: 22px; font-weight: bold;"_s, this);
    header->addWidget(title);
    header->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setAccessibleName(tr("Cancel picture upload"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(u"QPushButton { color: palette(placeholder-text); font-weight: 500; border: none;"
                          u" background: transparent; font-size: 13px; }"_s);
    connect(cancel, &QPushButton::clicked, this, &PhotoUploadView::dismiss);
    header->addWidget(cancel);
    // Relies on the constructor having installed a QVBoxLayout on this widget.
    static_cast<QVBoxLayout *>(layout())->addLayout(header);
}

void PhotoUploadView::buildPictureArea()
{
    m_pictureArea = new QStackedWidget(this);
    m_pictureArea->setObjectName(u"pictureArea"_s);

    m_dropZone = new QWidget(m_pictureArea);
    m_dropZone->setObjectName(u"photoDropZone"_s);
    m_dropZone->setFixedSize(kDropZoneSize);
    m_dropZone->setAcceptDrops(true);
    // Sends the zone's drag and paint events to eventFilter.
    m_dropZone->installEventFilter(this);
    auto *empty = new QVBoxLayout(m_dropZone);
    empty->setSpacing(20);
    empty->setAlignment(Qt::AlignCenter);
    auto *icon = new QLabel(m_dropZone);
    // The icon is rendered once, at the device pixel ratio in effect when the sheet is built.
    icon->setPixmap(SymbolIcon::pixmap(u"photo.circle.fill"_s, grey(60), 80, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(plainLabel(u"Drag & drop an image here"_s, u"font-size: 17px; font-weight: 500;"_s, m_dropZone));
    texts->addWidget(plainLabel(u"or"_s, u"font-size: 13px; color: palette(placeholder-text);"_s, m_dropZone));
    empty->addLayout(texts);
    auto *choose = new QPushButton(u"Choose from Files"_s, m_dropZone);
    choose->setObjectName(u"chooseFromFilesButton"_s);
    choose->setCursor(Qt::PointingHandCursor);
    choose->setStyleSheet(u"QPushButton { color: rgba(255, 255, 255, 70%); font-weight: 500; border: none;"
                          u" background: transparent; font-size: 13px; }"_s);
    connect(choose, &QPushButton::clicked, this, &PhotoUploadView::chooseFromFiles);
    empty->addWidget(choose, 0, Qt::AlignHCenter);
    m_pictureArea->addWidget(m_dropZone);

    auto *chosen = new QWidget(m_pictureArea);
    auto *chosenLayout = new QVBoxLayout(chosen);
    chosenLayout->setContentsMargins(0, 0, 0, 0);
    // The preview's 12 px margin already counts toward the gap, so the spacing is 4 and the circle
    // edge ends up 16 px from the status line.
    chosenLayout->setSpacing(16 - kPreviewMargin);
    chosenLayout->setAlignment(Qt::AlignCenter);
    m_preview = new QWidget(chosen);
    m_preview->setObjectName(u"photoPreview"_s);
    // 240 + 2 × 12 = 264 px square, leaving room for the shadow rings.
    m_preview->setFixedSize(kPreviewDiameter + 2 * kPreviewMargin, kPreviewDiameter + 2 * kPreviewMargin);
    m_preview->installEventFilter(this);
    chosenLayout->addWidget(m_preview, 0, Qt::AlignHCenter);
    m_status = plainLabel({}, {}, chosen);
    m_status->setObjectName(u"uploadStatus"_s);
    chosenLayout->addWidget(m_status);
    // The order of addWidget gives the indices 0 (drop zone) and 1 (chosen) that refresh selects.
    m_pictureArea->addWidget(chosen);

    static_cast<QVBoxLayout *>(layout())->addWidget(m_pictureArea, 0, Qt::AlignHCenter);
}

void PhotoUploadView::buildButtonRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    m_remove = new QPushButton(u"Remove"_s, this);
    m_remove->setObjectName(u"removeButton"_s);
    m_remove->setAccessibleName(tr("Remove picture"));
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setStyleSheet(u"QPushButton { color: #ff3b30; font-weight: 500; padding: 12px 24px;"
                            u" background: rgba(255, 255, 255, 6%); border: 1px solid rgba(255, 59, 48, 30%);"
                            u" border-radius: 8px; }"_s);
    connect(m_remove, &QPushButton::clicked, this, &PhotoUploadView::removeImage);
    row->addWidget(m_remove);
    row->addStretch(1);
    m_upload = new QPushButton(this);
    m_upload->setObjectName(u"uploadButton"_s);
    m_upload->setAccessibleName(tr("Upload picture"));
    m_upload->setCursor(Qt::PointingHandCursor);
    connect(m_upload, &QPushButton::clicked, this, &PhotoUploadView::uploadPhoto);
    row->addWidget(m_upload);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

void PhotoUploadView::handleDrop(const QMimeData *mimeData)
{
    setUploadError({});
    // The drop handler may answer later; if the sheet has been deleted by then, the callback does
    // nothing.
    const QPointer<PhotoUploadView> self(this);
    ImagePickerUtil::handleImageDrop(mimeData, this, [self](const QImage &image) {
        if (!self)
            return;
        // A null image means the dropped data could not be turned into a picture.
        if (image.isNull()) {
            self->setUploadError(u"Invalid image file. Please try a different image."_s);
            KLOG_WARNING(UI, u"Failed to process dropped image"_s);
            return;
        }
        self->setSelectedImage(image);
        KLOG_INFO(UI, u"Image dropped successfully"_s);
    });
}

void PhotoUploadView::chooseFromFiles()
{
    // The result holds either a QImage or an ImagePickerError.
    ImageOpenPanel::openImage(this, [this](const ImageOpenPanel::Result &result) {
        if (const auto *image = std::get_if<QImage>(&result)) {
            // An earlier error stays until Remove or the next upload.
            setSelectedImage(*image);
            return;
        }
        const auto &error = std::get<ImagePickerError>(result);
        KLOG_ERROR(UI, u"Failed to select image: %1 (%2)"_s.arg(error.description()).arg(error.code()));
        setUploadError(u"Failed to select image"_s);
    });
}

void PhotoUploadView::removeImage()
{
    // Clearing the image switches back to the drop zone and hides both buttons through refresh.
    setSelectedImage({});
    setUploadError({});
}

void PhotoUploadView::uploadPhoto()
{
    const std::optional<AuthUser> user = m_service.currentUser();
    // A missing image and a missing signed-in user both stop here with the same message, before
    // any state changes.
    if (m_selectedImage.isNull() || !user) {
        setUploadError(u"Please sign in to upload a profile picture."_s);
        return;
    }
    // Disables Upload and hides Remove while the request runs.
    setUploading(true);
    setUploadError({});

    // The sheet may be gone when the upload ends (Cancel closes it at once);
    // the values object belongs to the window and may outlive it.
    const QPointer<PhotoUploadView> self(this);
    // Guarded separately from the sheet, because the settings object can outlive it.
    const QPointer<UserSettings> settings(&m_userSettings);
    m_service.uploadProfileImage(
        m_selectedImage, user->id(), [self, settings](bool success, const std::optional<QString> &imageUrl) {
            // The uploading flag is cleared first, on success and on failure alike.
            if (self)
                self->setUploading(false);
            if (!success) {
                KLOG_ERROR(UI, u"Profile image upload failed"_s);
                if (self)
                    self->setUploadError(u"Failed to upload image. Please check the console for details."_s);
                return;
            }
            KLOG_INFO(UI, u"Profile image uploaded successfully"_s);
            // A success without a URL leaves the settings untouched but still closes the sheet.
            if (imageUrl && settings)
                settings->noteAvatarReplaced(*imageUrl);
            if (self)
                self->dismiss();
        });
}

void PhotoUploadView::dismiss()
{
    // Cancel followed by a successful upload would call this twice; the flag makes onDismiss run
    // only once.
    if (m_dismissed)
        return;
    m_dismissed = true;
    if (m_onDismiss)
        m_onDismiss();
}

void PhotoUploadView::setSelectedImage(const QImage &image)
{
    m_selectedImage = image;
    // The circle shows a copy made once at its size, not the photo resampled on every paint.
    const int side = int(std::ceil(kPreviewDiameter * devicePixelRatioF()));
    m_previewImage = image.isNull() ? QImage()
                                    : image.scaled(side, side, Qt::KeepAspectRatioByExpanding,
                                                   Qt::SmoothTransformation);
    refresh();
}

void PhotoUploadView::setUploadError(const QString &error)
{
    m_uploadError = error;
    refresh();
}

void PhotoUploadView::setUploading(bool uploading)
{
    m_isUploading = uploading;
    refresh();
}

void PhotoUploadView::setDragOver(bool dragOver)
{
    // A repeated value does not repaint the zone.
    if (m_dragOver == dragOver)
        return;
    m_dragOver = dragOver;
    m_dropZone->update();
}

void PhotoUploadView::refresh()
{
    const bool chosen = !m_selectedImage.isNull();
    m_pictureArea->setCurrentIndex(chosen ? 1 : 0);
    m_preview->update();
    m_status->setText(m_isUploading ? u"Uploading..."_s : u"Ready to upload"_s);
    m_status->setStyleSheet(m_isUploading ? u"color: rgba(255, 255, 255, 70%); font-size: 12px;"_s
                                          : u"color: palette(placeholder-text); font-size: 12px;"_s);
    m_error->setText(m_uploadError);
    m_error->setVisible(!m_uploadError.isEmpty());
    // During an upload Remove is hidden, while Upload stays visible but is disabled and reads
    // "Uploading...".
    m_remove->setVisible(chosen && !m_isUploading);
    m_upload->setVisible(chosen);
    m_upload->setEnabled(!m_isUploading);
    m_upload->setText(m_isUploading ? u"Uploading..."_s : u"Upload"_s);
    // Both gradient stops are darker while uploading.
    const QString top = m_isUploading ? u"rgb(20, 20, 20)"_s : u"rgb(38, 38, 38)"_s;
    const QString bottom = m_isUploading ? u"rgb(13, 13, 13)"_s : u"rgb(20, 20, 20)"_s;
    m_upload->setStyleSheet(u"QPushButton { color: white; font-weight: 500; padding: 12px 32px; border-radius: 8px;"
                            u" border: 0.5px solid rgba(255, 255, 255, 5%);"
                            u" background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %1, stop: 1 %2); }"_s
                                .arg(top, bottom));
}

bool PhotoUploadView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dropZone) {
        switch (event->type()) {
        // Drags are accepted whatever their content; handleDrop decides afterwards whether it is a
        // picture.
        case QEvent::DragEnter:
            // Whatever is dragged is taken: what is not a picture is refused
            // with a message, not with a silent bounce.
            static_cast<QDragEnterEvent *>(event)->acceptProposedAction();
            setDragOver(true);
            return true;
        case QEvent::DragMove:
            static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
            return true;
        case QEvent::DragLeave:
            setDragOver(false);
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            drop->acceptProposedAction();
            setDragOver(false);
            handleDrop(drop->mimeData());
            return true;
        }
        // Returning false lets the zone's own paint handling continue after the frame is drawn.
        case QEvent::Paint:
            paintDropZone(*m_dropZone);
            return false;
        default:
            break;
        }
    } else if (watched == m_preview && event->type() == QEvent::Paint) {
        // The preview is drawn only here, so the event is consumed.
        paintPreview(*m_preview);
        return true;
    }
    // Any other event, or any other watched object, goes to QWidget.
    return QWidget::eventFilter(watched, event);
}

void PhotoUploadView::paintDropZone(QWidget &zone) const
{
    QPainter painter(&zone);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(zone.rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(frame, 16, 16);
    // The fill lightens from a grey tint to white while a drag hovers over the zone.
    painter.fillPath(shape, m_dragOver ? white(8) : grey(5));
    QPen outline(m_dragOver ? white(30) : grey(30), 2);
    // Qt counts dash lengths in pen widths: 12 on, 8 off.
    outline.setDashPattern({6, 4});
    painter.setPen(outline);
    painter.drawPath(shape);
}

void PhotoUploadView::paintPreview(QWidget &preview) const
{
    // Only the chosen page shows the preview, and it has nothing to draw without an image.
    if (m_selectedImage.isNull())
        return;
    QPainter painter(&preview);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The circle sits inside the 12 px margin of the 264 px preview.
    const QRectF circle(kPreviewMargin, kPreviewMargin, kPreviewDiameter, kPreviewDiameter);

    // A soft shadow: rings of falling strength, five points down.
    painter.setPen(Qt::NoPen);
    // Ten rings of alpha 3 pile up to about 10 % black under the middle.
    for (int ring = 10; ring > 0; --ring) {
        painter.setBrush(QColor(0, 0, 0, 3));
        // Rings go from 10 px wider down to 1 px wider than the circle, each moved 5 px down.
        // Their translucent fills overlap, so the centre collects all ten.
        painter.drawEllipse(circle.translated(0, 5).adjusted(-ring, -ring, ring, ring));
    }

    QPainterPath clip;
    clip.addEllipse(circle);
    painter.save();
    painter.setClipPath(clip);
    // m_previewImage is in device pixels, so its size is scaled back to the 240 px circle with the
    // aspect ratio kept. Example: 640×480 becomes 320×240, centred, and the clip crops 40 px on
    // each side.
    const QSize filled = m_previewImage.size().scaled(circle.size().toSize(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(), filled);
    target.moveCenter(circle.center());
    painter.drawImage(target, m_previewImage);
    // Restoring removes the clip, so the ring below is not cut off.
    painter.restore();

    // The 3 px grey ring is drawn last, over the photo's edge.
    painter.setPen(QPen(grey(30), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}
