/*
 * Tests for attachment handling in the chat composer. The data side is covered through
 * AttachmentQueue and UploadedDocument: type detection, the file-picker filter and size text. The
 * view side is covered through DocumentPreviewCard and DocumentPreviewBar, with upload states,
 * remove buttons, the uploading pill and thumbnails. Cards are drawn on a black host by Stage and
 * grabbed to an image, and the helpers count or measure pixels in that image. That checks what the
 * user actually sees, not just widget properties. Hover is faked by sending enter and leave events
 * directly to the card.
 */
#include "Features/Chat/AttachmentQueue.h"
#include "Features/Chat/UploadedDocument.h"
#include "Features/Chat/Views/DocumentPreviewBar.h"
#include "Features/Chat/Views/DocumentPreviewCard.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

using Status = UploadedDocument::UploadStatus;

namespace {

// Builds a document that is not backed by a real file unless a URL is given. The type is the text
// after the last dot, and `dot > 0` leaves a leading-dot name such as ".profile" with an empty
// type. The default URL is a local path under a directory that tests never create.
std::unique_ptr<UploadedDocument> makeDocument(const QString &fileName, qint64 size = 1234,
                                               const QUrl &url = QUrl())
{
    // lastIndexOf picks the final extension, so "archive.tar.gz" gives "gz".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString type = dot > 0 ? fileName.mid(dot + 1) : QString();
    return std::make_unique<UploadedDocument>(fileName, size, type,
                                              url.isEmpty() ? QUrl::fromLocalFile(u"/nowhere/"_s + fileName) : url,
                                              QDateTime::currentDateTime());
}

// Sends enter or leave events straight to the widget so hover logic runs without moving a real
// pointer. The enter position (10, 10) only needs to fall inside the card.
void hover(QWidget *widget, bool on)
{
    if (on) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// A card shown on black, as the dark composer shows it.
struct Stage
{
    // The card is created as a child of host, so host owns it and deletes it along with itself.
    QWidget host;
    DocumentPreviewCard *card;

    // The dark window colour with auto-fill gives a black backdrop, so light and coloured marks
    // can be told apart by their channels. Sizing the host to the card makes the grab cover
    // exactly the card.
    explicit Stage(UploadedDocument &document)
        : card(new DocumentPreviewCard(document, &host))
    {
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, Qt::black);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        host.resize(card->size());
        host.show();
    }

    // Converting to RGB32 drops alpha, so pixelColor compares plain opaque colours.
    QImage image() { return host.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// Counts the pixels in `area` that pass `test`. The area is clipped to the image first, so a
// region hanging past the edge, like the top-right corner probe, is read only where pixels exist.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &test)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (test(image.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

// The widest run of columns holding a pixel that passes `test`.
int horizontalExtent(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &test)
{
    // Returns the span from the leftmost to the rightmost passing column, inclusive. For example,
    // hits at x=10 and x=39 give 39 - 10 + 1 = 30, gaps included. With no hit, right stays -1 and
    // the result is 0.
    int left = INT_MAX;
    int right = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test(image.pixelColor(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < 0 ? 0 : right - left + 1;
}

// The progress fill: rose, fading towards its right end; neither the white
// track nor the red failure mark.
bool isRose(const QColor &c) { return c.red() - c.blue() > 10 && c.green() > 0.7 * c.red(); }
// Strong red with weak green and blue, used for the failure mark and red thumbnails. isGreen below
// finds the completion check mark.
bool isRed(const QColor &c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; }
bool isGreen(const QColor &c) { return c.green() > 150 && c.red() < 120 && c.blue() < 150; }

// Writes a 120x80 picture in one solid colour. A failed write only warns and still returns the
// URL, so callers check that the file exists to report a missing format plugin.
QUrl writeImage(const QTemporaryDir &dir, const QString &name, const QByteArray &format, const QColor &color)
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    QImageWriter writer(path, format);
    if (!writer.write(image))
        qWarning("cannot write %s: %s", qPrintable(name), qPrintable(writer.errorString()));
    return QUrl::fromLocalFile(path);
}

// Writes raw bytes under `name`, whatever the extension claims. Failing to open the file aborts
// the whole run through qFatal.
QUrl writeBytes(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(name));
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
}

} // namespace

// One slot per behaviour. Each `_data` slot feeds rows to the slot of the same name without the
// suffix, and QTest runs that slot once per row.
class AttachmentCardTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a file name and what detection must derive from its extension: the type text
    // as written, the symbol name, its colour and whether it counts as an image. Case is kept in
    // the type ("PDF") but ignored for matching.
    void typeLooks_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<QColor>("iconColor");
        QTest::addColumn<bool>("isImage");

        const QColor red(255, 69, 58), blue(10, 132, 255), gray(152, 152, 157), green(48, 209, 88),
            indigo(94, 92, 230), yellow(255, 214, 10), purple(191, 90, 242);
        QTest::newRow("PDF in capitals") << "Report.PDF" << "PDF" << "doc.fill" << red << false;
        QTest::newRow("no extension") << "Makefile" << "" << "doc.fill" << gray << false;
        QTest::newRow("last extension only") << "archive.tar.gz" << "gz" << "doc.fill" << gray << false;
        QTest::newRow("word") << "letter.docx" << "docx" << "doc.text.fill" << blue << false;
        QTest::newRow("markdown") << "notes.md" << "md" << "doc.plaintext.fill" << gray << false;
        QTest::newRow("csv") << "data.CSV" << "CSV" << "tablecells" << green << false;
        QTest::newRow("xls") << "sheet.xls" << "xls" << "tablecells.fill" << green << false;
        QTest::newRow("bmp in capitals") << "photo.BMP" << "BMP" << "photo.fill" << indigo << true;
        QTest::newRow("jpeg") << "photo.jpeg" << "jpeg" << "photo.fill" << indigo << true;
        QTest::newRow("heic") << "shot.heic" << "heic" << "photo.fill" << indigo << true;
        QTest::newRow("webp") << "shot.webp" << "webp" << "photo.fill" << indigo << true;
        QTest::newRow("svg is no image") << "image.svg" << "svg" << "doc.fill" << gray << false;
        QTest::newRow("tif is not tiff") << "scan.tif" << "tif" << "doc.fill" << gray << false;
        QTest::newRow("python") << "script.py" << "py" << "chevron.left.forwardslash.chevron.right" << yellow << false;
        QTest::newRow("json") << "data.json" << "json" << "curlybraces" << purple << false;
    }
    // processDocument is given a real, empty file in a temporary directory, so detection here
    // depends on the name and not on the contents.
    void typeLooks()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, fileType);
        QFETCH(QString, iconName);
        QFETCH(QColor, iconColor);
        QFETCH(bool, isImage);
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath(fileName)).open(QIODevice::WriteOnly));
        AttachmentQueue queue;
        const UploadedDocument *document = queue.processDocument(QUrl::fromLocalFile(dir.filePath(fileName)));
        QVERIFY(document);
        QCOMPARE(document->fileType(), fileType);
        QCOMPARE(document->iconName(), iconName);
        QCOMPARE(document->iconColor(), iconColor);
        QCOMPARE(document->isImage(), isImage);
        // The icon name must also exist in SymbolIcon, or the card would have no symbol to draw.
        QVERIFY2(SymbolIcon::isKnown(iconName), qPrintable(iconName));
    }

    void pickerOffersTheNineImageTypes()
    {
        // The filter has the form "Images (p1 p2 ...)". `mid(8)` drops the 8 characters of "Images
        // (" and `chopped(1)` drops the closing parenthesis.
        QString filter = AttachmentQueue::pickerNameFilter();
        QVERIFY(filter.startsWith(u"Images ("_s));
        filter = filter.mid(8).chopped(1);
        const QStringList patterns = filter.split(u' ');
        QStringList lowerCase;
        // Every pattern must have an upper-case twin, so "*.png" needs "*.PNG". The lower-case
        // ones, in order, must be exactly the nine listed.
        for (const QString &pattern : patterns) {
            if (pattern == pattern.toLower())
                lowerCase.append(pattern);
            QVERIFY2(patterns.contains(pattern.toUpper()), qPrintable(pattern));
        }
        QCOMPARE(lowerCase, (QStringList{u"*.png"_s, u"*.jpg"_s, u"*.jpeg"_s, u"*.gif"_s, u"*.heic"_s, u"*.heif"_s,
                                         u"*.webp"_s, u"*.tiff"_s, u"*.bmp"_s}));
    }

    // The expected texts imply decimal units rounded to whole kilobytes. For example, 1500 bytes
    // is 1.5 KB, which rounds to "2 KB". Any nonzero size shows at least "1 KB". 999,500 bytes
    // rounds to 1000 KB and is shown as "1 MB". Megabytes keep one decimal unless it is zero
    // (3,145,728 gives "3.1 MB"), and sizes never move up to GB.
    void fileSizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "Zero KB";
        QTest::newRow("one byte is not nothing") << qint64(1) << "1 KB";
        QTest::newRow("bytes read as kilobytes") << qint64(512) << "1 KB";
        QTest::newRow("decimal kilobytes, rounded") << qint64(1500) << "2 KB";
        QTest::newRow("largest kilobytes") << qint64(999'499) << "999 KB";
        QTest::newRow("rounds up into megabytes") << qint64(999'500) << "1 MB";
        QTest::newRow("megabytes with one decimal") << qint64(3'145'728) << "3.1 MB";
        QTest::newRow("whole megabytes drop the decimal") << qint64(12'000'000) << "12 MB";
        QTest::newRow("gigabytes stay in megabytes") << qint64(2'500'000'000) << "2,500 MB";
        QTest::newRow("terabyte") << qint64(1'234'567'890'123) << "1,234,567.9 MB";
    }
    void fileSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AttachmentQueue::fileSizeText(bytes), text);
    }

    // What each upload state looks like on its card.
    void cardStates_data()
    {
        // Each row sets a status and progress, then states what the card must show. That covers
        // the status text, whether hover offers removal, the expected rose bar width, the corner
        // check mark, the red failure mark and whether the type symbol is dimmed.
        QTest::addColumn<Status>("status");
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<bool>("removableOnHover");
        QTest::addColumn<int>("progressWidth"); // -1: no bar
        QTest::addColumn<bool>("checkMark");
        QTest::addColumn<bool>("failureMark");
        QTest::addColumn<bool>("dimmed");

        QTest::newRow("pending") << Status::pending << 0.0 << qint64(2'048) << "2 KB" << true << -1 << false << false
                                 << false;
        QTest::newRow("pending, 2.5 GB") << Status::pending << 0.0 << qint64(2'500'000'000) << "2,500 MB" << true << -1
                                         << false << false << false;
        QTest::newRow("uploading half") << Status::uploading << 0.5 << qint64(2'048) << "50%" << false << 30 << false
                                        << false << true;
        QTest::newRow("uploading almost done") << Status::uploading << 0.999 << qint64(2'048) << "99%" << false << 60
                                               << false << false << true;
        QTest::newRow("completed") << Status::completed << 1.0 << qint64(3'145'728) << "3.1 MB" << true << -1 << true
                                   << false << false;
        QTest::newRow("failed") << Status::failed << 0.3 << qint64(2'048) << "Failed" << true << -1 << false << true
                                << false;
    }
    void cardStates()
    {
        QFETCH(Status, status);
        QFETCH(double, progress);
        QFETCH(qint64, size);
        QFETCH(QString, statusText);
        QFETCH(bool, removableOnHover);
        QFETCH(int, progressWidth);
        QFETCH(bool, checkMark);
        QFETCH(bool, failureMark);
        QFETCH(bool, dimmed);

        // A gray type symbol, so that only the state's marks bring colour.
        auto document = makeDocument(u"notes.txt"_s, size);
        // The error message is set in every row so the test can prove it never reaches the status
        // text.
        document->setUploadStatus(status);
        document->setUploadProgress(progress);
        document->setErrorMessage(u"disk full"_s);
        Stage stage(*document);
        DocumentPreviewCard &card = *stage.card;
        QCOMPARE(card.statusText(), statusText);

        const QImage image = stage.image();
        const QRect box = card.cardRect();
        // The bar widths in the rows scale as progress × 60. For example, 0.5 gives 30 and 0.999
        // gives 59.94, which rounds to 60. A width of -1 means no rose pixel may appear at all.
        QCOMPARE(horizontalExtent(image, box, isRose), progressWidth < 0 ? 0 : progressWidth);
        if (progressWidth >= 0)
            QVERIFY(qAbs(horizontalExtent(image, box, isRose) - progressWidth) <= 1);
        // A 21x21 square at the card's top-right corner. More than 10 green pixels there counts as
        // a check mark.
        const QRect corner(box.right() - 20, box.top(), 21, 21);
        QCOMPARE(countPixels(image, corner, isGreen) > 10, checkMark);
        QCOMPARE(countPixels(image, box, isRed) > 10, failureMark);
        // The error text itself is never shown: only "Failed".
        QVERIFY(!card.statusText().contains(u"disk"_s));

        // The type symbol: gray at 80%, or at 40% while uploading.
        const QRect visual(box.left() + (box.width() - 60) / 2, box.top() + 12, 60, 60);
        // The brightest green channel inside the 60x60 symbol square, 12 px below the card top. On
        // black, a gray symbol at 80% exceeds 105 and one at 40% stays under 90.
        int brightest = 0;
        for (int y = visual.top(); y <= visual.bottom(); ++y)
            for (int x = visual.left(); x <= visual.right(); ++x)
                brightest = std::max(brightest, image.pixelColor(x, y).green());
        QVERIFY2(dimmed ? brightest < 90 : brightest > 105, qPrintable(QString::number(brightest)));

        // The remove button starts hidden in every state and is shown only while hovered and only
        // in removable states.
        QVERIFY(card.removeButton()->isHidden());
        hover(&card, true);
        QCOMPARE(!card.removeButton()->isHidden(), removableOnHover);
        if (removableOnHover) {
            // It straddles the card's top-right corner.
            const QRect button = card.removeButton()->geometry();
            // The button's centre must sit on the card's top edge and one pixel past its right
            // edge, so it straddles the corner.
            QCOMPARE(button.x() + button.width() / 2, box.right() + 1);
            QCOMPARE(button.y() + button.height() / 2, box.top());
            QSignalSpy removed(&card, &DocumentPreviewCard::removeRequested);
            QTest::mouseClick(card.removeButton(), Qt::LeftButton);
            QCOMPARE(removed.size(), 1);
        }
        hover(&card, false);
        QVERIFY(card.removeButton()->isHidden());
    }

    // The card follows its document while it is shown.
    void cardFollowsTheDocument()
    {
        // The card is bound to the document's live state, so changes after construction must reach
        // the shown widgets without any rebuild.
        auto document = makeDocument(u"notes.txt"_s, 2'048);
        Stage stage(*document);
        DocumentPreviewCard &card = *stage.card;
        hover(&card, true);
        QVERIFY(!card.removeButton()->isHidden());

        // Entering the uploading state hides the remove button even though the pointer is still
        // over the card.
        document->setUploadStatus(Status::uploading);
        QVERIFY(card.removeButton()->isHidden());
        // 0.25 progress gives "25%" text and a bar of about 0.25 × 60 = 15 px. QTRY polls because
        // the width animates.
        document->setUploadProgress(0.25);
        QCOMPARE(card.statusText(), u"25%"_s);
        // The bar moves to its new width over a short animation.
        QTRY_VERIFY(qAbs(horizontalExtent(stage.image(), card.cardRect(), isRose) - 15) <= 1);

        // A failure makes the card removable again while it is still hovered.
        document->setUploadStatus(Status::failed);
        QVERIFY(!card.removeButton()->isHidden());
        QCOMPARE(card.statusText(), u"Failed"_s);
    }

    // Removal through the bar takes out exactly the entries of that record.
    void removeButtonRemovesOnlyItsDocument()
    {
        // The same URL is added three times, and the queue keeps three separate records. The bytes
        // are not a real PNG, yet the pick is accepted on its name.
        QTemporaryDir dir;
        const QUrl file = writeBytes(dir, u"same.png"_s, "not really");
        AttachmentQueue queue;
        queue.addPickedFiles({file, file, file});
        QCOMPARE(queue.count(), 3);
        DocumentPreviewBar bar;
        // The two connections close the loop. The bar asks the queue to remove, and the queue's
        // change notice pushes its new list back to the bar.
        connect(&bar, &DocumentPreviewBar::removeRequested, &queue, &AttachmentQueue::remove);
        connect(&queue, &AttachmentQueue::documentsChanged, &bar, [&] { bar.setDocuments(queue.documents()); });
        bar.setDocuments(queue.documents());
        const QList<UploadedDocument *> before = queue.documents();
        QCOMPARE(bar.cards().size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bar.cards().at(i)->document(), before.at(i));

        // The middle card shares its URL with the others, so this removal proves the queue removes
        // by record and not by file.
        DocumentPreviewCard *middle = bar.cards().at(1);
        hover(middle, true);
        QTest::mouseClick(middle->removeButton(), Qt::LeftButton);
        QCOMPARE(queue.documents(), (QList<UploadedDocument *>{before.at(0), before.at(2)}));
        QCOMPARE(bar.cards().size(), 2);
        // The remaining cards are the same cards, in the same order.
        QCOMPARE(bar.cards().at(0)->document(), before.at(0));
        QCOMPARE(bar.cards().at(1)->document(), before.at(2));
    }

    void uploadingPillLeadsTheRow()
    {
        // The bar is widened to 500 px so the pill and the card fit side by side for the position
        // check.
        auto document = makeDocument(u"a.txt"_s);
        DocumentPreviewBar bar;
        bar.resize(500, bar.height());
        bar.setDocuments({document.get()});
        bar.show();
        QVERIFY(bar.uploadingPill()->isHidden());
        bar.setUploading(true);
        QVERIFY(!bar.uploadingPill()->isHidden());
        QCOMPARE(bar.uploadingPill()->findChild<QLabel *>()->text(), u"Uploading..."_s);
        // Polled until the layout settles: the pill's right edge must lie left of the first card.
        QTRY_VERIFY(bar.uploadingPill()->geometry().right() < bar.cards().first()->geometry().left());
        bar.setUploading(false);
        QTRY_VERIFY(bar.uploadingPill()->isHidden());
    }

    // Every image type this system can decode shows its picture; the rest,
    // and files that are not what their name says, show the type symbol.
    void thumbnails_data()
    {
        // Each row names a file, how to make it and whether a thumbnail must result. With a
        // format, a red image is written through QImageWriter. Without one, the raw bytes are
        // written as they are.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("format"); // empty: `bytes` are the file
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("thumbnail");
        // A one-pixel red GIF: Qt reads GIF but does not write it.
        const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAPAAAP8AAP///yH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==");
        // The GIF bytes come from a constant because Qt cannot write GIF. The HEIC row writes only
        // a few header bytes, and the "photo.png" row holds text, so neither can be decoded.
        QTest::newRow("png") << "a.png" << QByteArray("png") << QByteArray() << true;
        QTest::newRow("jpeg") << "a.jpg" << QByteArray("jpeg") << QByteArray() << true;
        QTest::newRow("bmp") << "a.bmp" << QByteArray("bmp") << QByteArray() << true;
        QTest::newRow("gif") << "a.gif" << QByteArray() << gif << true;
        QTest::newRow("tiff (image formats plugins)") << "a.tiff" << QByteArray("tiff") << QByteArray() << true;
        QTest::newRow("webp (image formats plugins)") << "a.webp" << QByteArray("webp") << QByteArray() << true;
        QTest::newRow("heic has no decoder") << "a.heic" << QByteArray() << QByteArray("\0\0\0\x18" "ftypheic", 12)
                                             << false;
        QTest::newRow("png that is no image") << "photo.png" << QByteArray() << QByteArray("hello") << false;
    }
    void thumbnails()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, thumbnail);
        QTemporaryDir dir;
        // The red is 220/30/30, which isRed accepts when the thumbnail is shown.
        const QUrl url = format.isEmpty() ? writeBytes(dir, fileName, bytes)
                                          : writeImage(dir, fileName, format, QColor(220, 30, 30));
        // writeImage only warns on failure, so a missing file here means this system lacks the
        // writer plugin.
        QVERIFY2(QFileInfo::exists(url.toLocalFile()), "writing this format needs qt6-image-formats-plugins");
        AttachmentQueue queue;
        // isImage is decided by the name, so even the undecodable rows must count as images and go
        // through the thumbnail path.
        UploadedDocument *document = queue.processDocument(url);
        QVERIFY(document && document->isImage());

        Stage stage(*document);
        DocumentPreviewCard &card = *stage.card;
        // Decoding runs asynchronously. The test waits until it ends before asking whether it
        // produced a picture.
        QTRY_VERIFY(!card.isDecodingThumbnail());
        QCOMPARE(card.hasThumbnail(), thumbnail);

        const QRect box = card.cardRect();
        // The centre of the 60x60 square that starts 12 px below the card top, at 12 + 30.
        const QPoint centre(box.left() + box.width() / 2, box.top() + 12 + 30);
        const QColor shown = stage.image().pixelColor(centre);
        if (thumbnail) {
            QVERIFY2(isRed(shown), qPrintable(shown.name()));
            // Decoded once: the picture stays when the file goes.
            QVERIFY(QFile::remove(url.toLocalFile()));
            stage.card->update();
            QVERIFY(isRed(stage.image().pixelColor(centre)));
        } else {
            // "photo.fill" in indigo at 80%.
            int indigo = 0;
            // Scans 25 pixels across the centre for strongly blue ones. More than 5 shows the
            // indigo photo symbol was drawn instead of a picture.
            const QImage image = stage.image();
            for (int dx = -12; dx <= 12; ++dx) {
                const QColor c = image.pixelColor(centre.x() + dx, centre.y());
                if (c.blue() > 150 && c.blue() > c.red() + 80)
                    ++indigo;
            }
            QVERIFY(indigo > 5);
        }
    }

    // The picture fills the square: the middle of a wide image, scaled down
    // while it is read.
    void thumbnailFillsTheSquare()
    {
        // Three 1000 px bands of red, green and blue. A centred square crop keeps only the green
        // middle band.
        QTemporaryDir dir;
        QImage bands(3000, 1000, QImage::Format_RGB32);
        QPainter painter(&bands);
        painter.fillRect(0, 0, 1000, 1000, Qt::red);
        painter.fillRect(1000, 0, 1000, 1000, Qt::green);
        painter.fillRect(2000, 0, 1000, 1000, Qt::blue);
        painter.end();
        const QString path = dir.filePath(u"wide.png"_s);
        QVERIFY(bands.save(path));

        // Decoding at size 60 must give exactly 60x60. Green at all four probes shows the square
        // was cut from the middle and scaled, not stretched or letterboxed.
        const QImage thumbnail = DocumentPreviewCard::decodeThumbnail(path, 60);
        QCOMPARE(thumbnail.size(), QSize(60, 60));
        for (const QPoint point : {QPoint(1, 1), QPoint(30, 30), QPoint(58, 58), QPoint(1, 58)}) {
            const QColor c = thumbnail.pixelColor(point);
            QVERIFY2(c.green() > 200 && c.red() < 60 && c.blue() < 60, qPrintable(c.name()));
        }
        // A missing file gives a null image rather than a placeholder.
        QVERIFY(DocumentPreviewCard::decodeThumbnail(dir.filePath(u"missing.png"_s), 60).isNull());
    }

    // A card lives as long as its document is listed: the bar does not
    // rebuild it (and decode its picture again) when the list changes.
    void barKeepsItsCards()
    {
        // A real PNG is used so the first card actually decodes a thumbnail before the list
        // changes.
        QTemporaryDir dir;
        AttachmentQueue queue;
        queue.processDocument(writeImage(dir, u"one.png"_s, "png", Qt::red));
        DocumentPreviewBar bar;
        bar.setDocuments(queue.documents());
        DocumentPreviewCard *first = bar.cards().first();
        QTRY_VERIFY(first->hasThumbnail());
        queue.processDocument(writeImage(dir, u"two.png"_s, "png", Qt::blue));
        bar.setDocuments(queue.documents());
        QCOMPARE(bar.cards().size(), 2);
        // Same pointer: the existing card was reused, and it neither lost its picture nor started
        // decoding again.
        QCOMPARE(bar.cards().first(), first);
        QVERIFY(first->hasThumbnail());
        QVERIFY(!first->isDecodingThumbnail());
    }
};

// Creates the QApplication the widgets need and runs every slot. The .moc include is required
// because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(AttachmentCardTests)
#include "AttachmentCardTests.moc"
