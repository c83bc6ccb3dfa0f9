/*
 * Exercises the profile photo sheet against the fake backend: choosing a picture by drag and drop
 * or the file dialog, uploading it to storage, then patching the profile with the new avatar URL.
 * Each test builds a UserSettings and a Sheet, which owns the view and counts its dismissals.
 * choosePicture drops a generated 300 by 200 image and waits for the Upload and Remove buttons, so
 * every upload test calls it first. init signs the fixture in again and installs success replies
 * for the storage POST and the profile PATCH, so each failure test overrides only the route it
 * breaks. Results come from the settings object, named child widgets, captured log lines and the
 * requests the backend recorded.
 */
#include "AccountServiceFixture.h"
#include "LogCapture.h"

#include "API/Database/SupabaseService.h"
#include "Features/Settings/Models/UserSettings.h"
#include "Features/Settings/Views/PhotoUploadView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// The starting avatar, used to show that a failed profile update leaves it untouched.
const QString kOldAvatar = u"https://example.com/old.jpg"_s;

} // namespace

class PhotoUploadViewTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    FakeBackend &m_backend = m_fixture.backend();
    // Set once in initTestCase from the signed-in user; both paths below embed it.
    QString m_userId;

    // The object name is the user id plus ".jpg", so a user id u1 gives ".../profiles/u1.jpg".
    QString storagePath() const { return u"/storage/v1/object/kestrin/profiles/"_s + m_userId + u".jpg"_s; }
    // The URL the sheet should store as the avatar: the test server's base URL joined to the
    // public path of the same file.
    QString publicUrl()
    {
        return m_fixture.server().baseUrl() + u"/storage/v1/object/public/kestrin/profiles/"_s + m_userId + u".jpg"_s;
    }

    // A sheet over `service` and `settings` that counts its dismissals.
    struct Sheet
    {
        // Incremented by the view's dismiss callback.
        int dismissed = 0;
        std::unique_ptr<PhotoUploadView> view;

        // The callback captures this, so a Sheet must stay where it was built; a moved Sheet would
        // leave the callback counting on the old object.
        Sheet(UserSettings &settings, SupabaseService &service)
            : view(std::make_unique<PhotoUploadView>(settings, service, [this] { ++dismissed; }))
        {
            view->show();
        }
        template<typename T>
        T *child(const QString &name) const { return view->findChild<T *>(name); }
        QPushButton *button(const QString &name) const { return child<QPushButton>(name); }
        // Returns an empty string while the error label is hidden within the view, so "no error"
        // compares equal to QString().
        QString error() const
        {
            QLabel *label = child<QLabel>(u"uploadError"_s);
            return label->isVisibleTo(view.get()) ? label->text() : QString();
        }
    };

    // Drags `mimeData` over the drop zone and drops it there, as a user would.
    static void dragAndDrop(Sheet &sheet, const QMimeData &mimeData)
    {
        QWidget *zone = sheet.child<QWidget>(u"photoDropZone"_s);
        const QPoint centre = zone->rect().center();
        // The event is built on the drop zone's centre, so the position is inside the zone.
        QDragEnterEvent enter(centre, Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
        // The zone must accept the enter event and put the sheet into its drag-over state before
        // the drop is sent.
        QVERIFY(enter.isAccepted());
        QVERIFY(sheet.view->isDragOver());
        QDropEvent drop(QPointF(centre), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &drop);
        // The drop ends the drag-over state whatever the payload held.
        QVERIFY(!sheet.view->isDragOver());
    }

    static void choosePicture(Sheet &sheet)
    {
        QMimeData picture;
        // A 300 by 200 size that uploadSetsTheAvatarAndCloses later checks against the decoded
        // JPEG.
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        picture.setImageData(image);
        dragAndDrop(sheet, picture);
        // The image may be processed after the drop returns, so the test polls until a selection
        // exists.
        QTRY_VERIFY(!sheet.view->selectedImage().isNull());
        QVERIFY(sheet.button(u"uploadButton"_s)->isVisibleTo(sheet.view.get()));
        QVERIFY(sheet.button(u"removeButton"_s)->isVisibleTo(sheet.view.get()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QVERIFY(m_fixture.service().currentUser());
        // The user id comes from the fixture's signed-in session, which the storage paths depend
        // on.
        m_userId = m_fixture.service().currentUser()->id();
    }

    void init()
    {
        m_backend.clearRequests();
        // Signing in again here undoes the sign-out done by signedOutSendsNothing, whatever order
        // the tests run in.
        m_fixture.server().signIn();
        m_backend.on("POST", storagePath(), FakeBackend::Reply::json(200, R"({"Key":"kestrin/profiles/x.jpg"})"));
        m_backend.on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
    }

    void uploadSetsTheAvatarAndCloses()
    {
        UserSettings settings;
        settings.setAvatarUrl(kOldAvatar);
        Sheet sheet(settings, m_fixture.service());
        choosePicture(sheet);
        QCOMPARE(sheet.child<QLabel>(u"uploadStatus"_s)->text(), u"Ready to upload"_s);

        // Log capture starts just before the click, so only lines logged by the upload are
        // counted.
        LogCapture capture;
        QTest::mouseClick(sheet.button(u"uploadButton"_s), Qt::LeftButton);
        // Under way: both read "Uploading...", the button is off, Remove hidden.
        QVERIFY(sheet.view->isUploading());
        QCOMPARE(sheet.button(u"uploadButton"_s)->text(), u"Uploading..."_s);
        QVERIFY(!sheet.button(u"uploadButton"_s)->isEnabled());
        QCOMPARE(sheet.child<QLabel>(u"uploadStatus"_s)->text(), u"Uploading..."_s);
        QVERIFY(!sheet.button(u"removeButton"_s)->isVisibleTo(sheet.view.get()));

        // Dismissal comes only after both requests finish, so up to fifteen seconds are allowed.
        QTRY_COMPARE_WITH_TIMEOUT(sheet.dismissed, 1, 15'000);
        QCOMPARE(settings.avatarUrl(), std::optional<QString>(publicUrl()));
        // The revision goes from 0 to 1 on the one successful avatar change.
        QCOMPARE(settings.avatarRevision(), 1);
        QCOMPARE(sheet.error(), QString());
        QCOMPARE(capture.count(Level::Info, Category::UI, u"Profile image uploaded successfully"_s), 1);

        const auto sent = m_backend.requests();
        // Exactly two requests, in order: the image to storage, then the profile update.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).path, storagePath());
        // The body decodes as JPEG at the original 300 by 200 size.
        QCOMPARE(QImage::fromData(sent.at(0).body, "JPEG").size(), QSize(300, 200));
        QCOMPARE(sent.at(1).method, QByteArray("PATCH"));
        // The profile PATCH carries only avatar_url, set to the public URL of the uploaded file.
        QCOMPARE(sent.at(1).jsonBody(), (QJsonObject{{u"avatar_url"_s, publicUrl()}}));
    }

    void aFailedProfileUpdateShowsTheMessageAndKeepsTheAvatar()
    {
        // The storage POST still succeeds; only the profile update is refused.
        m_backend.on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(500, R"({"error":"down"})"));
        UserSettings settings;
        settings.setAvatarUrl(kOldAvatar);
        Sheet sheet(settings, m_fixture.service());
        choosePicture(sheet);

        QTest::mouseClick(sheet.button(u"uploadButton"_s), Qt::LeftButton);
        // A failed upload never dismisses, so the test waits for uploading to end instead.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.view->isUploading(), 15'000);

        QCOMPARE(sheet.error(), u"Failed to upload image. Please check the console for details."_s);
        QCOMPARE(settings.avatarUrl(), std::optional<QString>(kOldAvatar));
        // The revision stays at 0 because the avatar was not changed.
        QCOMPARE(settings.avatarRevision(), 0);
        QCOMPARE(sheet.dismissed, 0);
        // The picture stays for another try.
        QVERIFY(!sheet.view->selectedImage().isNull());
        QVERIFY(sheet.button(u"uploadButton"_s)->isEnabled());
        // One storage POST was made and none was repeated.
        QCOMPARE(m_backend.requestsTo(storagePath()).size(), 1);
    }

    void cancelDuringAnUploadClosesAtOnceAndTheUploadStillLands()
    {
        UserSettings settings;
        // Built on the heap so the sheet can be destroyed while its upload is still in flight.
        auto sheet = std::make_unique<Sheet>(settings, m_fixture.service());
        choosePicture(*sheet);

        QTest::mouseClick(sheet->button(u"uploadButton"_s), Qt::LeftButton);
        QTest::mouseClick(sheet->button(u"cancelButton"_s), Qt::LeftButton);
        // Cancel dismisses at once, without waiting for the upload.
        QCOMPARE(sheet->dismissed, 1);
        sheet.reset(); // the window drops the closed sheet

        // The settings object outlives the sheet and still receives the new URL once both requests
        // complete.
        QTRY_COMPARE_WITH_TIMEOUT(settings.avatarUrl(), std::optional<QString>(publicUrl()), 15'000);
        QCOMPARE(settings.avatarRevision(), 1);
    }

    void signedOutSendsNothing()
    {
        // The server-side sign-out is undone by the next init.
        m_fixture.server().signOut();
        QTemporaryDir vault;
        // Restoring over a fresh, empty directory gives a service with no current user, as the
        // next two checks confirm.
        const std::unique_ptr<SupabaseService> signedOut = SignedInAccount::restore(vault.path());
        QVERIFY(signedOut);
        QVERIFY(!signedOut->currentUser());

        UserSettings settings;
        Sheet sheet(settings, *signedOut);
        choosePicture(sheet);
        // Clearing here means only requests caused by the click are counted.
        m_backend.clearRequests();
        QTest::mouseClick(sheet.button(u"uploadButton"_s), Qt::LeftButton);

        // The sign-in message is set during the click itself, with no upload started.
        QCOMPARE(sheet.error(), u"Please sign in to upload a profile picture."_s);
        QVERIFY(!sheet.view->isUploading());
        // Pending events are processed so that any queued request would be recorded before the
        // count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(m_backend.requests().size(), 0);
    }

    void droppingTextShowsTheInvalidImageMessage()
    {
        UserSettings settings;
        Sheet sheet(settings, m_fixture.service());
        LogCapture capture;
        QMimeData text;
        text.setText(u"not a picture"_s);
        dragAndDrop(sheet, text);

        // Text with no image data gives the invalid-image message, leaves nothing selected and
        // logs one warning.
        QCOMPARE(sheet.error(), u"Invalid image file. Please try a different image."_s);
        QVERIFY(sheet.view->selectedImage().isNull());
        QCOMPARE(capture.count(Level::Warning, Category::UI, u"Failed to process dropped image"_s), 1);

        // A good picture afterwards clears the message; Remove brings the zone back.
        choosePicture(sheet);
        // Choosing a good picture afterwards hides the earlier message.
        QCOMPARE(sheet.error(), QString());
        QTest::mouseClick(sheet.button(u"removeButton"_s), Qt::LeftButton);
        QVERIFY(sheet.view->selectedImage().isNull());
        // After Remove, Upload is hidden again along with the selection.
        QVERIFY(!sheet.button(u"uploadButton"_s)->isVisibleTo(sheet.view.get()));
    }

    void cancellingTheOpenPanelShowsFailedToSelect()
    {
        UserSettings settings;
        Sheet sheet(settings, m_fixture.service());
        QTest::mouseClick(sheet.button(u"chooseFromFilesButton"_s), Qt::LeftButton);
        // The dialog runs modally inside the click, so the test polls until a QFileDialog becomes
        // the active modal widget.
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        // The lookup relies on the dialog being built from Qt widgets with a QDialogButtonBox
        // child.
        auto *buttons = QApplication::activeModalWidget()->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        buttons->button(QDialogButtonBox::Cancel)->click();
        // Cancelling with nothing chosen shows "Failed to select image".
        QTRY_COMPARE(sheet.error(), u"Failed to select image"_s);
    }
};

QTEST_MAIN(PhotoUploadViewTests)
#include "PhotoUploadViewTests.moc"
