/*
 * Builds the profile row: the circular picture with a shadow, then two equal columns for the name
 * and the bio, each a stack holding an eliding label and a line field. Typing writes straight into
 * UserSettings, and its change signals come back to showValues and showPicture, so label, field
 * and picture follow the model. setEditing switches both stacks and the picture's edit mode
 * together. A click on the picture becomes photoUploadRequested only while editing.
 */
#include "Features/Settings/Views/ProfileSectionView.h"

#include "Features/Settings/Models/UserSettings.h"
#include "Features/Settings/Views/ProfilePictureView.h"
#include "UI/DesignSystem/ElidingLabel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The picture's side in pixels, passed to ProfilePictureView.
constexpr int pictureSide = 120;

} // namespace

ProfileSectionView::ProfileSectionView(UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_picture(new ProfilePictureView(pictureSide, this))
{
    setObjectName(u"ProfileSectionView"_s);
    auto *shadow = new QGraphicsDropShadowEffect(m_picture);
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 5);
    m_picture->setGraphicsEffect(shadow);

    auto *row = new QHBoxLayout(this);
    // Room for the picture's shadow, which is drawn inside this section.
    row->setContentsMargins(10, 5, 0, 15);
    row->setSpacing(25);
    row->addWidget(m_picture, 0, Qt::AlignVCenter);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(15);
    fields->addWidget(makeField(tr("Name"), u"name"_s, m_name), 1);
    fields->addWidget(makeField(tr("Bio"), u"bio"_s, m_bio), 1);
    row->addLayout(fields, 1);
    // Label and value stay together, centred beside the picture.
    row->setAlignment(fields, Qt::AlignVCenter);

    // textEdited fires only on user typing, not on setText, so showValues filling a field does not
    // write back into the settings and start a loop.
    connect(m_name.edit, &QLineEdit::textEdited, &m_settings, &UserSettings::setName);
    connect(m_bio.edit, &QLineEdit::textEdited, &m_settings, &UserSettings::setBio);
    connect(&m_settings, &UserSettings::nameChanged, this, &ProfileSectionView::showValues);
    connect(&m_settings, &UserSettings::bioChanged, this, &ProfileSectionView::showValues);
    connect(&m_settings, &UserSettings::avatarUrlChanged, this, &ProfileSectionView::showPicture);
    // The picture already emits clicked only while editable; m_editing guards the section's own
    // state as well.
    connect(m_picture, &ProfilePictureView::clicked, this, [this] {
        if (m_editing)
            Q_EMIT photoUploadRequested();
    });
    // Fills labels, fields and picture once, before any change signal arrives.
    showValues();
    showPicture();
}

// Fills the caller's Field with widgets owned by the returned column. Page 0 of the stack is the
// label and page 1 is the line field.
QWidget *ProfileSectionView::makeField(const QString &label, const QString &objectName, Field &field)
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto *title = new QLabel(label, column);
    title->setStyleSheet(u"color: rgba(255, 255, 255, 0.6); font-size: 13px;"_s);
    layout->addWidget(title);

    field.stack = new QStackedWidget(column);
    field.text = new ElidingLabel(QString(), field.stack);
    field.text->setObjectName(objectName + u"Text"_s);
    field.text->setTextFormat(Qt::PlainText);
    field.text->setContentsMargins(0, 8, 0, 8);
    field.text->setStyleSheet(u"color: white; font-size: 14px;"_s);
    field.edit = new QLineEdit(field.stack);
    field.edit->setObjectName(objectName + u"Field"_s);
    field.edit->setPlaceholderText(label);
    field.edit->setAccessibleName(label);
    field.stack->addWidget(field.text);
    field.stack->addWidget(field.edit);
    // A long value is cut with an ellipsis at the column's edge (the tooltip
    // has it whole) instead of pushing the screen wider than the window.
    field.text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Fixed vertically, so both pages keep one height and switching modes does not move the row.
    field.stack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(field.stack);
    return column;
}

void ProfileSectionView::setEditing(bool editing)
{
    m_editing = editing;
    m_picture->setEditable(editing);
    // The cast gives both branches of the conditional one pointer type.
    m_name.stack->setCurrentWidget(editing ? static_cast<QWidget *>(m_name.edit) : m_name.text);
    m_bio.stack->setCurrentWidget(editing ? static_cast<QWidget *>(m_bio.edit) : m_bio.text);
}

void ProfileSectionView::showValues()
{
    const auto show = [](Field &field, const QString &value) {
        // The label always takes the value; only the field is spared.
        field.text->setFullText(value);
        // Leave the field alone while it already holds the value: the cursor stays.
        if (field.edit->text() != value)
            field.edit->setText(value);
    };
    show(m_name, m_settings.name());
    show(m_bio, m_settings.bio());
}

void ProfileSectionView::showPicture()
{
    // The revision goes along, so a replaced picture at the same address is fetched again. Every
    // avatarUrlChanged starts a new fetch.
    m_picture->setAddress(m_settings.avatarUrl(), m_settings.avatarRevision());
}
