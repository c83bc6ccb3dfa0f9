/*
 * Checks the chat composer's input bar and its attachment queue on real, shown widgets. Most tests
 * build a Composer: a window holding an AttachmentQueue, a button ahead of the bar in the focus
 * chain, and a ChatInputBar bound to that queue. They drive it with key and mouse events and
 * assert on signals, visible state and the field's text. Table tests list their cases as data
 * rows, which the slot of the same name without '_data' consumes. The queue tests feed drops and
 * picked files in directly and read back the queued documents and the log lines LogCapture
 * collects, while user settings point at a temporary folder for the whole run.
 */
#include "Features/Chat/AttachmentQueue.h"
#include "Features/Chat/UploadedDocument.h"
#include "Features/Chat/Views/ChatInputBar.h"
#include "Features/Chat/Views/DocumentPreviewBar.h"
#include "Features/Chat/Views/DragAndDropOverlay.h"
#include "UI/DesignSystem/AttachmentOptionsPopupNew.h"
#include "UI/DesignSystem/PopupMenuItem.h"
#include "UI/DesignSystem/PopupOverlay.h"

#include "LogCapture.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// A document of `size` bytes in `dir`.
QUrl fileOfSize(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    // Writes size copies of 'x', so fileSize reads back exactly size; a failed write stops the
    // whole run through qFatal instead of failing one test.
    const QString path = dir.filePath(name);
    if (!TestFiles::writeFile(path, QByteArray(size, 'x')))
        qFatal("cannot write %s", qPrintable(name));
    return QUrl::fromLocalFile(path);
}

// Warnings Qt itself prints while a test runs.
QStringList qtWarnings;
// While installed, keeps only warnings and drops every other message without passing it on; the
// picker test installs it only around opening the dialog.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        qtWarnings.append(message);
}

// The mime data is parented to the caller's object, so it is freed along with that object; a text
// entry travels with the URLs.
QMimeData *dropOf(const QList<QUrl> &urls, QObject *parent)
{
    auto *mime = new QMimeData;
    mime->setParent(parent);
    mime->setUrls(urls);
    mime->setText(QStringLiteral("a plain text item"));
    return mime;
}

} // namespace

class ChatComposerTests : public QObject
{
    Q_OBJECT

private:
    // A shown bar in a window, so that the field lays out at a real width.
    struct Composer
    {
        // Declared before the window, so members are destroyed in reverse order and the queue
        // outlives the bar that was built on it.
        AttachmentQueue queue;
        QWidget window;
        // Comes first in the focus chain, as the sidebar does in the program.
        QPushButton *firstControl = new QPushButton(QStringLiteral("First"), &window);
        ChatInputBar *bar = new ChatInputBar(queue, &window);

        Composer()
        {
            window.resize(480, 300);
            // The bar takes the lower 200 of the window's 300 pixels, at the full 480 width.
            bar->setGeometry(0, 100, 480, 200);
            window.show();
        }
    };

    // Settings (the file dialog's own) go here for the whole run: Qt keeps the
    // first user settings folder it sees, and the picker test swaps HOME.
    QTemporaryDir m_settingsFolder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_settingsFolder.isValid());
        // Both native and INI user settings are redirected, so nothing the run writes lands in the
        // real user's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsFolder.path());
    }

    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cooking");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("fieldAfter");

        const Qt::KeyboardModifiers none = Qt::NoModifier;
        // Sent text goes out exactly as typed, blanks included, and the field empties after
        // sending.
        QTest::newRow("return sends untrimmed text and clears")
            << " hello " << false << false << int(Qt::Key_Return) << none << " hello " << "";
        QTest::newRow("keypad enter sends") << "hi" << false << false << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                            << "hi" << "";
        // Shift+Return adds a line break and sends nothing; a null sent column means no send is
        // expected.
        QTest::newRow("shift return inserts a line break")
            << "hi" << false << false << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QString()
            << "hi\n";
        // Text made only of blanks and line breaks counts as empty: it neither sends nor changes.
        QTest::newRow("whitespace and line breaks do not send")
            << " \n  \n" << false << false << int(Qt::Key_Return) << none << QString() << " \n  \n";
        QTest::newRow("empty does not send") << "" << false << false << int(Qt::Key_Return) << none << QString() << "";
        // While cooking, the field is read-only: Return neither sends nor clears, and Shift+Return
        // adds nothing.
        QTest::newRow("cooking holds the text back")
            << "hi" << true << false << int(Qt::Key_Return) << none << QString() << "hi";
        QTest::newRow("cooking takes no line break")
            << "hi" << true << false << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QString()
            << "hi";
        // Uploading documents blocks sending but leaves the text in place.
        QTest::newRow("uploading holds the text back")
            << "hi" << false << true << int(Qt::Key_Return) << none << QString() << "hi";
    }

    // The composer by keys alone, from its field. Keys: "Tab", "Backtab",
    // "Space", "Return", "Escape", or "type:<text>". Expected: where the
    // focus is ("field", "attach", "send", "First": out of the bar, "menu":
    // inside the attachment menu) or "sent <text>".
    void composerByKeyboard_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("arrival: the field") << QString() << u"field"_s;
        QTest::newRow("Tab: attach") << u"Tab"_s << u"attach"_s;
        QTest::newRow("and back") << u"Tab Backtab"_s << u"field"_s;
        QTest::newRow("nothing to send: out of the bar") << u"Tab Tab"_s << u"First"_s;
        QTest::newRow("with text: Send") << u"type:hi Tab Tab"_s << u"send"_s;
        QTest::newRow("Space on Send sends") << u"type:hi Tab Tab Space"_s << u"sent hi"_s;
        QTest::newRow("Return in the field sends") << u"type:hi Return"_s << u"sent hi"_s;
        QTest::newRow("Space on attach: the menu") << u"Tab Space"_s << u"menu"_s;
        QTest::newRow("Escape closes it, back on attach") << u"Tab Space Escape"_s << u"attach"_s;
    }
    // Starts with the focus in the field, plays the keys in order, then checks either where the
    // focus ends or the single send.
    void composerByKeyboard()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        Composer composer;
        // Focus moves only inside the active window, so the test waits for activation before
        // setting it.
        QVERIFY(QTest::qWaitForWindowActive(&composer.window));
        QSignalSpy sent(composer.bar, &ChatInputBar::sendRequested);
        composer.bar->textField()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), composer.bar->textField());
        // Each key goes to whichever widget holds the focus at that moment, so the run follows the
        // real focus chain; 'type:' sends the rest of its token as typed characters.
        for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts)) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused, qPrintable(key));
            if (key.startsWith(u"type:"_s)) {
                QTest::keyClicks(focused, key.mid(5));
                continue;
            }
            // Any name not listed here falls through to Return.
            const Qt::Key code = key == u"Tab"_s ? Qt::Key_Tab
                : key == u"Backtab"_s            ? Qt::Key_Backtab
                : key == u"Space"_s              ? Qt::Key_Space
                : key == u"Escape"_s             ? Qt::Key_Escape
                                                 : Qt::Key_Return;
            // Backtab is sent with Shift held, as a keyboard produces it.
            QTest::keyClick(focused, code, code == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            // Whatever has the focus is shown, and inside the menu while it
            // is open (Escape starts its way out).
            QWidget *now = QApplication::focusWidget();
            QVERIFY2(now && now->isVisible(), qPrintable(key));
            if (auto *menu = composer.window.findChild<PopupOverlay *>(); menu && menu->isVisible() && code != Qt::Key_Escape)
                QVERIFY2(menu->isAncestorOf(now) || menu == now, qPrintable(key));
        }
        if (expected.startsWith(u"sent "_s)) {
            QTRY_COMPARE(sent.size(), 1);
            // The sent text is compared after trimming both sides.
            QCOMPARE(sent.first().first().toString().trimmed(), expected.mid(5));
            return;
        }
        if (expected == u"menu"_s) {
            QTRY_VERIFY(composer.window.findChild<PopupOverlay *>());
            PopupOverlay *menu = composer.window.findChild<PopupOverlay *>();
            // The focus may enter the menu a little after it appears, hence the retrying check.
            QTRY_VERIFY(QApplication::focusWidget() && menu->isAncestorOf(QApplication::focusWidget()));
            return;
        }
        // Maps each expected name to its widget; a name missing from the map yields nullptr, which
        // the focus would never equal.
        const QHash<QString, QWidget *> places{{u"field"_s, composer.bar->textField()},
                                               {u"attach"_s, composer.bar->attachmentButton()},
                                               {u"send"_s, composer.bar->sendButton()},
                                               {u"First"_s, composer.firstControl}};
        QTRY_COMPARE(QApplication::focusWidget(), places.value(expected));
    }

    void keys()
    {
        QFETCH(QString, text);
        QFETCH(bool, cooking);
        QFETCH(bool, uploading);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, sent);
        QFETCH(QString, fieldAfter);

        Composer composer;
        ChatInputBar &bar = *composer.bar;
        bar.setMessageText(text);
        bar.setCooking(cooking);
        bar.setUploadingDocuments(uploading);
        QSignalSpy sends(&bar, &ChatInputBar::sendRequested);

        // Sets the state first, then sends one key to the field and checks both the send signal
        // and the field that is left.
        QTest::keyClick(bar.textField(), Qt::Key(key), modifiers);

        // A null sent column expects no send; any other value, even an empty one, expects exactly
        // one send with that text.
        QCOMPARE(sends.size(), sent.isNull() ? 0 : 1);
        if (!sent.isNull())
            QCOMPARE(sends.first().first().toString(), sent);
        QCOMPARE(bar.messageText(), fieldAfter);
    }

    void cookingLocksTyping()
    {
        Composer composer;
        composer.bar->setCooking(true);
        QTest::keyClicks(composer.bar->textField(), QStringLiteral("abc"));
        // Typing while cooking leaves the field empty, since it is read-only.
        QCOMPARE(composer.bar->messageText(), QString());
    }

    void controlsFollowState_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cooking");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("sendEnabled");
        QTest::addColumn<QString>("sendTip");
        QTest::addColumn<QString>("placeholder");

        // The send tip depends only on whether the text has content; the placeholder switches to
        // the busy text while cooking or processing.
        const QString typeTip = QStringLiteral("Type a message to send");
        const QString sendTip = QStringLiteral("Send message (⌘↩)");
        const QString invite = QStringLiteral("Chat with Kestrin...");
        const QString busy = QStringLiteral("Processing...");
        QTest::newRow("idle and empty") << "" << false << false << false << typeTip << invite;
        QTest::newRow("only white space") << "  \n " << false << false << false << typeTip << invite;
        QTest::newRow("text") << "hi" << false << false << true << sendTip << invite;
        // Cooking disables Send even with text, whereas processing alone keeps it enabled.
        QTest::newRow("cooking with text") << "hi" << true << false << false << sendTip << busy;
        QTest::newRow("cooking empty") << "" << true << false << false << typeTip << busy;
        QTest::newRow("processing keeps sending open") << "hi" << false << true << true << sendTip << busy;
    }

    void controlsFollowState()
    {
        QFETCH(QString, text);
        QFETCH(bool, cooking);
        QFETCH(bool, processing);
        QFETCH(bool, sendEnabled);
        QFETCH(QString, sendTip);
        QFETCH(QString, placeholder);

        Composer composer;
        ChatInputBar &bar = *composer.bar;
        bar.setMessageText(text);
        bar.setCooking(cooking);
        bar.setProcessing(processing);

        QCOMPARE(bar.sendButton()->isEnabled(), sendEnabled);
        QCOMPARE(bar.sendButton()->toolTip(), sendTip);
        QCOMPARE(bar.textField()->placeholderText(), placeholder);
        QCOMPARE(bar.attachmentButton()->isEnabled(), !cooking);
        QCOMPARE(bar.textField()->isReadOnly(), cooking);
        // Cooking also disables attaching, makes the field read-only and dims the row to 0.6
        // opacity.
        QCOMPARE(bar.rowOpacity(), cooking ? 0.6 : 1.0);
    }

    void dictatedText_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("field");
        // dictatedText joins base and transcript with one blank, and adds none when the base is
        // empty or either side already has a blank at the join.
        QTest::newRow("nothing typed before") << "" << "book a table" << "book a table";
        QTest::newRow("blank added") << "Please" << "book a table" << "Please book a table";
        QTest::newRow("base ends with a blank") << "Please " << "book" << "Please book";
        QTest::newRow("transcript starts with a blank") << "Please" << " book" << "Please book";
    }
    void dictatedText()
    {
        QFETCH(QString, base);
        QFETCH(QString, transcript);
        QFETCH(QString, field);
        QCOMPARE(ChatInputBar::dictatedText(base, transcript), field);
    }

    void voiceButtonFollowsTheRecorder()
    {
        Composer composer;
        ChatInputBar &bar = *composer.bar;
        // The voice button stays hidden until voice input is reported available.
        QVERIFY(!bar.voiceButton()->isVisible());
        bar.setVoiceInputAvailable(true);
        QVERIFY(bar.voiceButton()->isVisible());
        QCOMPARE(bar.voiceButton()->toolTip(), QStringLiteral("Start voice input"));
        QSignalSpy requests(&bar, &ChatInputBar::voiceInputRequested);
        QTest::mouseClick(bar.voiceButton(), Qt::LeftButton);
        QCOMPARE(requests.size(), 1);
        // The tooltip follows the state: start first, then stop while recording, and cooking
        // overrides recording and disables the button.
        bar.setRecording(true);
        QCOMPARE(bar.voiceButton()->toolTip(), QStringLiteral("Stop recording"));
        bar.setCooking(true);
        QCOMPARE(bar.voiceButton()->toolTip(), QStringLiteral("Processing..."));
        QVERIFY(!bar.voiceButton()->isEnabled());
    }

    void sendButtonHoldsBackWhileUploading()
    {
        Composer composer;
        ChatInputBar &bar = *composer.bar;
        bar.setMessageText(QStringLiteral("hi"));
        bar.setUploadingDocuments(true);
        QSignalSpy sends(&bar, &ChatInputBar::sendRequested);

        // A click on Send while documents upload does nothing; once uploads end, the same click
        // sends and clears the field.
        QTest::mouseClick(bar.sendButton(), Qt::LeftButton);
        QCOMPARE(sends.size(), 0);

        bar.setUploadingDocuments(false);
        QTest::mouseClick(bar.sendButton(), Qt::LeftButton);
        QCOMPARE(sends.size(), 1);
        QCOMPARE(bar.messageText(), QString());
    }

    void heightRules_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("bottomAligned");

        // Vertical padding is 6 at one line and 10 once the field grows, and the buttons then move
        // to the bottom.
        QTest::newRow("one line stays at the minimum") << 1 << 6 << false;
        QTest::newRow("two lines grow past 36") << 2 << 10 << true;
        QTest::newRow("many lines stop at 120") << 30 << 10 << true;
    }

    void heightRules()
    {
        QFETCH(int, lines);
        QFETCH(int, padding);
        QFETCH(bool, bottomAligned);

        Composer composer;
        ChatInputBar &bar = *composer.bar;
        QStringList text;
        // Lines are joined with line breaks, so 30 of them go far past the maximum height.
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("line %1").arg(i);
        bar.setMessageText(text.join(QLatin1Char('\n')));

        // One line sits exactly at the minimum, 30 lines are capped at the maximum, and two lines
        // fall strictly between 36 and the maximum; the checks retry because the height follows
        // the laid-out document.
        if (lines == 1)
            QTRY_COMPARE(bar.inputTextHeight(), ChatInputBar::minimumFieldHeight);
        else if (lines >= 30)
            QTRY_COMPARE(bar.inputTextHeight(), ChatInputBar::maximumFieldHeight);
        else
            QTRY_VERIFY(bar.inputTextHeight() > 36 && bar.inputTextHeight() < ChatInputBar::maximumFieldHeight);
        // The field's actual height matches the one the bar computes.
        QCOMPARE(bar.textField()->height(), bar.inputTextHeight());
        QCOMPARE(bar.textAreaVerticalPadding(), padding);
        QCOMPARE(bar.buttonAlignment(), bottomAligned ? Qt::AlignBottom : Qt::AlignVCenter);

        // Sending returns the field to a single line.
        QTest::keyClick(bar.textField(), Qt::Key_Return);
        // Sending empties the field, which shrinks back to the minimum.
        QTRY_COMPARE(bar.inputTextHeight(), ChatInputBar::minimumFieldHeight);
    }

    void sendHandsOverTheQueue()
    {
        QTemporaryDir dir;
        Composer composer;
        ChatInputBar &bar = *composer.bar;
        // Two small PNGs are queued, so the preview strip appears with two cards.
        composer.queue.processDocument(fileOfSize(dir, QStringLiteral("a.png"), 10));
        composer.queue.processDocument(fileOfSize(dir, QStringLiteral("b.png"), 20));
        QVERIFY(bar.previewBar()->isVisible());
        QCOMPARE(bar.previewBar()->cardCount(), 2);

        QObject adopter;
        QList<QUrl> sentUrls;
        QPointer<UploadedDocument> kept;
        QPointer<UploadedDocument> dropped;
        // The receiver gets the queued documents in queue order; it adopts only the first, by
        // reparenting it, and leaves the second alone.
        connect(&bar, &ChatInputBar::sendRequested, &adopter,
                [&](const QString &, const QList<UploadedDocument *> &documents) {
                    for (const UploadedDocument *document : documents)
                        sentUrls << document->url();
                    kept = documents.at(0);
                    kept->setParent(&adopter);
                    dropped = documents.at(1);
                });
        bar.setMessageText(QStringLiteral("look"));
        QTest::keyClick(bar.textField(), Qt::Key_Return);

        // Both documents went out in order, and the queue and strip are emptied. The unadopted
        // document is deleted later, hence QTRY, while the adopted one lives on under its new
        // parent.
        QCOMPARE(sentUrls.size(), 2);
        QCOMPARE(sentUrls.at(0).fileName(), QStringLiteral("a.png"));
        QVERIFY(composer.queue.isEmpty());
        QVERIFY(!bar.previewBar()->isVisible());
        QTRY_VERIFY(dropped.isNull());
        QVERIFY(!kept.isNull());
    }

    void attachmentToggleOpensTheMenu()
    {
        Composer composer;
        ChatInputBar &bar = *composer.bar;
        QSignalSpy toggles(&bar, &ChatInputBar::showAttachmentOptionsChanged);

        QTest::mouseClick(bar.attachmentButton(), Qt::LeftButton);
        QVERIFY(bar.showAttachmentOptions());
        // Opening creates exactly one overlay.
        QCOMPARE(composer.window.findChildren<PopupOverlay *>().size(), 1);
        // The menu is painted over the dimmed layer, not only laid out.
        auto *menu = composer.window.findChild<AttachmentOptionsPopupNew *>();
        QVERIFY(menu && menu->isVisible());
        // Waits for the menu to finish appearing before the window is grabbed.
        QTest::qWait(400);
        const QRect box = menu->geometry();
        const QImage shot = composer.window.grab().toImage();
        // The pixel 12 in from the menu's right edge, at half its height, must have a lightness
        // under 80.
        QVERIFY(shot.pixelColor(QPoint(box.right() - 12, box.center().y())).lightness() < 80);

        bar.setShowAttachmentOptions(false);
        QTRY_COMPARE(composer.window.findChildren<PopupOverlay *>().size(), 0);
        // Two changes, one on opening and one on closing.
        QCOMPARE(toggles.size(), 2);

        bar.setCooking(true);
        // While cooking, a click on attach does not open the menu.
        QTest::mouseClick(bar.attachmentButton(), Qt::LeftButton);
        QVERIFY(!bar.showAttachmentOptions());
    }

    // "Upload" opens the picker in the user's pictures (else home), and
    // nothing complains while it opens over the chat.
    void pickerOpensInThePicturesFolder_data()
    {
        QTest::addColumn<bool>("hasPicturesFolder");
        QTest::addColumn<int>("filesAtHome");
        QTest::newRow("pictures folder") << true << 0;
        QTest::newRow("no pictures folder: home") << false << 0;
        QTest::newRow("home full of files") << false << 30;
    }
    void pickerOpensInThePicturesFolder()
    {
        QFETCH(bool, hasPicturesFolder);
        QFETCH(int, filesAtHome);
        QTemporaryDir home;
        if (hasPicturesFolder)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
        const QStringList kinds{QStringLiteral("png"), QStringLiteral("txt"), QStringLiteral("cpp"),
                                QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("sh")};
        // Files are named file0.png, file1.txt and so on, cycling through the six extensions.
        for (int index = 0; index < filesAtHome; ++index)
            fileOfSize(home, QStringLiteral("file%1.%2").arg(index).arg(kinds.at(index % kinds.size())), 10);
        // HOME points at the temporary folder for this scope and XDG_CONFIG_HOME is unset, so the
        // start folder is worked out from the new home.
        ScopedEnv env("HOME", home.path().toUtf8());
        env.unset("XDG_CONFIG_HOME");
        const QString expected = hasPicturesFolder ? home.filePath(QStringLiteral("Pictures")) : home.path();
        // pickerStartFolder gives home/Pictures when that folder exists and home otherwise; 30
        // files at home do not change this.
        QCOMPARE(AttachmentQueue::pickerStartFolder(), expected);

        Composer composer;
        QVERIFY(QTest::qWaitForWindowExposed(&composer.window));
        qtWarnings.clear();
        // The handler is installed only around opening the picker and restored before the checks,
        // so only messages from that stretch are collected and later failures print normally.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        QTest::mouseClick(composer.bar->attachmentButton(), Qt::LeftButton);
        auto *menu = composer.window.findChild<AttachmentOptionsPopupNew *>();
        QVERIFY(menu);
        QTest::qWait(100);
        QTest::mouseClick(menu->uploadItem(), Qt::LeftButton);
        QFileDialog *picker = nullptr;
        // The dialog is a child of the composer window and is found there once visible.
        QTRY_VERIFY((picker = composer.window.findChild<QFileDialog *>()) && picker->isVisible());
        QTest::qWait(500); // the menu closes and everything repaints
        qInstallMessageHandler(previous);

        // Both sides go through absolutePath, so two spellings of the same folder compare equal.
        QCOMPARE(QDir(picker->directory()).absolutePath(), QDir(expected).absolutePath());
        // No collected warning may mention QPainter; on failure all of them are printed.
        QVERIFY2(qtWarnings.filter(QStringLiteral("QPainter")).isEmpty(), qPrintable(qtWarnings.join(u'\n')));
        // Cancelling the dialog leaves the attach button enabled.
        picker->reject();
        QVERIFY(composer.bar->attachmentButton()->isEnabled());
        // The field takes the focus back, not the window's first control.
        QTRY_COMPARE(composer.window.focusWidget(), composer.bar->textField());
    }

    void queueRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<QString>("warning");

        // fileType null: nothing is queued.
        QTest::newRow("dropped png") << "photo.png" << true << true << "png" << QString();
        // An upper-case extension is accepted, and the stored type keeps the file's own case.
        QTest::newRow("dropped upper-case extension keeps its case") << "SHOT.PNG" << true << true << "PNG" << QString();
        QTest::newRow("dropped jpeg") << "a.jpeg" << true << true << "jpeg" << QString();
        // Refused types log one Chat warning naming the extension, whether the file was dropped or
        // picked.
        QTest::newRow("dropped svg refused") << "logo.svg" << true << true << QString() << "Unsupported file type: svg";
        QTest::newRow("picked svg refused") << "logo.svg" << true << false << QString() << "Unsupported file type: svg";
        QTest::newRow("dropped tif refused") << "scan.tif" << true << true << QString() << "Unsupported file type: tif";
        // A name without an extension, like a folder, warns with an empty type.
        QTest::newRow("dropped name without extension") << "README" << true << true << QString()
                                                         << "Unsupported file type: ";
        QTest::newRow("dropped folder") << "album" << false << true << QString() << "Unsupported file type: ";
        // A missing file gives no warning; queueRules expects one error instead.
        QTest::newRow("dropped missing file") << "gone.png" << false << true << QString() << QString();
        QTest::newRow("picked missing file") << "gone.png" << false << false << QString() << QString();
    }

    void queueRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(bool, dropped);
        QFETCH(QString, fileType);
        QFETCH(QString, warning);

        QTemporaryDir dir;
        // The URL always points into the temporary folder; only some rows create a file there, and
        // 'album' is made a folder.
        QUrl url = QUrl::fromLocalFile(dir.filePath(name));
        if (create)
            url = fileOfSize(dir, name, 1234);
        else if (name == QLatin1String("album"))
            QVERIFY(QDir(dir.path()).mkdir(name));

        LogCapture log;
        AttachmentQueue queue;
        QSignalSpy changes(&queue, &AttachmentQueue::documentsChanged);
        if (dropped) {
            // The owner lives only inside this block and takes the mime data with it once
            // handleDrop returns; handleDrop reports true even when nothing is queued.
            QObject owner;
            QVERIFY(queue.handleDrop(dropOf({url}, &owner)));
        } else {
            queue.addPickedFiles({url});
        }

        // The Chat warnings must be exactly the expected one, or none at all.
        QCOMPARE(log.messages(Logger::Level::Warning, Logger::Category::Chat),
                 warning.isNull() ? QStringList() : QStringList{warning});
        if (fileType.isNull()) {
            QVERIFY(queue.isEmpty());
            QCOMPARE(changes.size(), 0);
            // A row with no warning passed the type check and failed later with one error; a
            // refused row logs no error.
            const bool processed = warning.isNull();
            QCOMPARE(log.messages(Logger::Level::Error, Logger::Category::Chat).size(), processed ? 1 : 0);
            return;
        }
        // An accepted file becomes one pending document with its name, type, 1234-byte size and
        // URL, no progress, no error message and a fresh id.
        QCOMPARE(queue.count(), 1);
        const UploadedDocument &document = *queue.documents().first();
        QCOMPARE(document.fileName(), name);
        QCOMPARE(document.fileType(), fileType);
        QCOMPARE(document.fileSize(), 1234);
        QCOMPARE(document.url(), url);
        QCOMPARE(document.uploadStatus(), UploadedDocument::UploadStatus::pending);
        QCOMPARE(document.uploadProgress(), 0.0);
        QVERIFY(!document.errorMessage());
        QVERIFY(!document.id().isNull());
    }

    void pickedFilesKeepTheirOrderAndSizes()
    {
        QTemporaryDir dir;
        // Sizes of 3,145,728, 1 and 0 bytes, queued in the order given.
        const QList<QUrl> urls{fileOfSize(dir, QStringLiteral("c.png"), 3'145'728),
                               fileOfSize(dir, QStringLiteral("a.gif"), 1), fileOfSize(dir, QStringLiteral("b.bmp"), 0)};
        LogCapture log;
        AttachmentQueue queue;
        queue.addPickedFiles(urls);

        QCOMPARE(queue.count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(queue.documents().at(i)->url(), urls.at(i));
        const QStringList lines = log.messages(Logger::Level::Info, Logger::Category::Attachment);
        QVERIFY(lines.contains(QStringLiteral("📎 Selected 3 files")));
        // 3,145,728 bytes logs as 3.1 MB, so the megabytes here are decimal: 3,145,728 / 1,000,000
        // ≈ 3.1.
        QVERIFY(lines.contains(QStringLiteral("📊 File details - Name: c.png, Size: 3145728 bytes")));
        QVERIFY(lines.contains(QStringLiteral("✅ Document added to queue: c.png (3.1 MB). Total queued: 1")));
        // An empty file logs as 'Zero KB', and the running total reaches 3 with the last file.
        QVERIFY(lines.contains(QStringLiteral("✅ Document added to queue: b.bmp (Zero KB). Total queued: 3")));
    }

    void mixedDropAndRemoval()
    {
        QTemporaryDir dir;
        const QUrl photo = fileOfSize(dir, QStringLiteral("same.png"), 5);
        LogCapture log;
        AttachmentQueue queue;
        QObject owner;
        // The remote URL is skipped without a warning, while the local file given twice is queued
        // twice; a null drop is still reported handled and adds nothing.
        QVERIFY(queue.handleDrop(dropOf({QUrl(QStringLiteral("https://example.com/x.png")), photo, photo}, &owner)));
        QVERIFY(queue.handleDrop(nullptr));

        QCOMPARE(queue.count(), 2);
        QVERIFY(log.messages(Logger::Level::Warning, Logger::Category::Chat).isEmpty());
        const QUuid first = queue.documents().at(0)->id();
        const QUuid second = queue.documents().at(1)->id();
        QVERIFY(first != second);

        // The strip's remove control takes out only its own card's document.
        DocumentPreviewBar strip;
        // Each card asks for the removal of its own document, so clicking the second card's button
        // removes only the second.
        connect(&strip, &DocumentPreviewBar::removeRequested, &queue, &AttachmentQueue::remove);
        strip.setDocuments(queue.documents());
        // The strip's remove buttons are named removeButton, one per card.
        const auto removeButtons = strip.findChildren<QToolButton *>(QStringLiteral("removeButton"));
        QCOMPARE(removeButtons.size(), 2);
        QTest::mouseClick(removeButtons.at(1), Qt::LeftButton);
        QCOMPARE(queue.count(), 1);
        QCOMPARE(queue.documents().first()->id(), first);
    }

    void dropOverlayCoversItsParent()
    {
        QWidget screen;
        screen.resize(300, 200);
        auto *overlay = new DragAndDropOverlay(&screen);
        // The overlay takes its parent's full rectangle at once and follows it through a resize
        // after showing.
        QCOMPARE(overlay->geometry(), screen.rect());
        screen.show();
        screen.resize(500, 400);
        QCOMPARE(overlay->geometry(), screen.rect());
        // It lets mouse events through to the widgets beneath.
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

        QMimeData files;
        // hasFileUrls is false with no URLs and with a remote one, and true once a local file URL
        // is present.
        QVERIFY(!AttachmentQueue::hasFileUrls(&files));
        files.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
        QVERIFY(!AttachmentQueue::hasFileUrls(&files));
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
        QVERIFY(AttachmentQueue::hasFileUrls(&files));
    }

    // A narrow composer (the task panel at twice the scale) shows its
    // placeholder on one line, cut with an ellipsis, not half of two lines.
    void narrowComposerCutsItsPlaceholder()
    {
        Composer composer;
        // At 160 pixels wide the field has too little room for the whole placeholder.
        composer.bar->setGeometry(0, 100, 160, 200);
        QTextEdit *field = composer.bar->textField();
        QTRY_VERIFY(field->placeholderText().endsWith(QChar(0x2026)));
        // The room is the content width less the document margin on both sides, and the cut
        // placeholder must fit in it.
        const int room = field->contentsRect().width() - 2 * int(field->document()->documentMargin());
        QVERIFY(field->fontMetrics().horizontalAdvance(field->placeholderText()) <= room);

        composer.bar->setGeometry(0, 100, 480, 200);
        // Widening the bar brings back the full placeholder.
        QTRY_COMPARE(field->placeholderText(), QStringLiteral("Chat with Kestrin..."));
    }
};

QTEST_MAIN(ChatComposerTests)
#include "ChatComposerTests.moc"
