#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;
class QMimeData;
class QPushButton;
class QStackedWidget;
class SupabaseService;
class UserSettings;

// The sheet in which the user picks a new profile picture (dropped or chosen
// from a file), sees it in a circle and uploads it. A successful upload puts
// the new address into the window's UserSettings, notes the picture as
// replaced and closes the sheet; a failure leaves a short red line. Cancel
// closes at once, even during an upload, whose later success still reaches
// the UserSettings while that lives.
class PhotoUploadView : public QWidget
{
    Q_OBJECT

public:
    PhotoUploadView(UserSettings &userSettings, SupabaseService &service, std::function<void()> onDismiss,
                    QWidget *parent = nullptr);

    static constexpr QSize kSize{520, 480};

    QImage selectedImage() const { return m_selectedImage; }
    bool isUploading() const { return m_isUploading; }
    bool isDragOver() const { return m_dragOver; }
    QString uploadError() const { return m_uploadError; }

    // What a drop on the empty picture area does (the drop is always taken).
    void handleDrop(const QMimeData *mimeData);
    // The "Upload" button.
    void uploadPhoto();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void buildPictureArea();
    void buildButtonRow();
    void chooseFromFiles();
    void removeImage();
    void setSelectedImage(const QImage &image);
    void setUploadError(const QString &error);
    void setUploading(bool uploading);
    void setDragOver(bool dragOver);
    void dismiss();
    void refresh();
    void paintDropZone(QWidget &zone) const;
    void paintPreview(QWidget &preview) const;

    UserSettings &m_userSettings;
    SupabaseService &m_service;
    std::function<void()> m_onDismiss;
    QImage m_selectedImage;
    QImage m_previewImage;
    bool m_dragOver = false;
    bool m_isUploading = false;
    bool m_dismissed = false;
    QString m_uploadError;

    QStackedWidget *m_pictureArea = nullptr;
    QWidget *m_dropZone = nullptr;
    QWidget *m_preview = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_upload = nullptr;
};
