#pragma once

#include <QWidget>

class ElidingLabel;
class ProfilePictureView;
class QLabel;
class QLineEdit;
class QStackedWidget;
class UserSettings;

// The profile block of the settings window: the picture and, beside it, the
// name and the bio, shown as text or, in edit mode, as fields that write
// straight into the window's UserSettings. In edit mode a click on the
// picture asks for the photo sheet.
class ProfileSectionView : public QWidget
{
    Q_OBJECT

public:
    explicit ProfileSectionView(UserSettings &settings, QWidget *parent = nullptr);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);

    ProfilePictureView *picture() const { return m_picture; }

Q_SIGNALS:
    void photoUploadRequested();

private:
    // One labelled value: text, or a line field in edit mode.
    struct Field
    {
        QStackedWidget *stack = nullptr;
        ElidingLabel *text = nullptr;
        QLineEdit *edit = nullptr;
    };
    QWidget *makeField(const QString &label, const QString &objectName, Field &field);
    void showValues();
    void showPicture();

    UserSettings &m_settings;
    ProfilePictureView *m_picture;
    Field m_name;
    Field m_bio;
    bool m_editing = false;
};
