/*
 * Tests the pairing secret file BridgePairing keeps in a data folder, and the per-user copy of the
 * extension that PairedExtensionFolder fills with that secret. The secret tests check file modes,
 * content format, reuse across starts, and replacement of files that are too open, malformed or
 * links. The folder tests copy a shipped tree, write the secret into config.js, and rewrite only
 * changed files on later runs. They also check that configs with no single place for the secret
 * are refused, and that a tampered copy is replaced with one warning. All work happens in
 * temporary folders inspected with lstat, so links are seen as links.
 */
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/PairedExtensionFolder.h"

#include "LogCapture.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The permission bits of `path`, or -1 when it cannot be examined.
int modeOf(const QString &path)
{
    struct stat status {};
    // lstat describes a link itself rather than its target, and the 07777 mask keeps the
    // permission, setuid, setgid and sticky bits while dropping the file type.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

ino_t inodeOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    // An unchanged inode shows a file was left in place rather than rewritten or replaced.
    return status.st_ino;
}

// The shipped config holds an empty pair of quotes, the one place refresh writes the secret into.
const QByteArray shippedConfig = "// settings\nexport const BRIDGE_URL = 'http://localhost:9876';\n"
                                 "export const PAIRING_SECRET = '';\n";

} // namespace

// The pairing secret on disk and the user's copy of the extension that
// carries it.
class BridgePairingTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsOnePrivateSecret();
    void replacesASecretThatCannotBeTrusted_data();
    void replacesASecretThatCannotBeTrusted();
    void matchesOnlyTheExactSecret();

    void copiesTheExtensionWithTheSecret();
    void refusesAShippedConfigWithoutPlaceForTheSecret_data();
    void refusesAShippedConfigWithoutPlaceForTheSecret();
    void replacesAFolderThatIsNotOurs_data();
    void replacesAFolderThatIsNotOurs();
};

void BridgePairingTests::keepsOnePrivateSecret()
{
    QTemporaryDir root;
    const QString folder = root.filePath(u"data/Kestrin"_s);
    // The nested folder does not exist yet; loadOrCreate has to make it.
    const std::optional<BridgePairing> made = BridgePairing::loadOrCreate(folder);
    QVERIFY(made.has_value());

    const QString file = folder + u'/' + QString::fromLatin1(BridgePairing::fileName);
    // Only the owner may enter the folder or read the file.
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(file), 0600);
    // The file holds the secret as text plus one newline.
    QCOMPARE(TestFiles::readFile(file), made->secretText() + '\n');
    // secretText is hex, so its decoded length is the secret's byte count.
    QCOMPARE(QByteArray::fromHex(made->secretText()).size(), BridgePairing::secretBytes);

    // The next start of the program finds the same secret.
    const std::optional<BridgePairing> loaded = BridgePairing::loadOrCreate(folder);
    QVERIFY(loaded.has_value());
    QCOMPARE(loaded->secretText(), made->secretText());
    // A secret of its own for every user and folder.
    QVERIFY(BridgePairing::loadOrCreate(root.filePath(u"other"_s))->secretText() != made->secretText());
}

void BridgePairingTests::replacesASecretThatCannotBeTrusted_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("symlink");

    // A well-formed secret is 64 hex characters and a newline; each row spoils exactly one
    // property of it.
    const QByteArray valid = QByteArray(64, 'a') + '\n';
    QTest::newRow("readable by others") << valid << 0644 << false;
    QTest::newRow("too short") << QByteArray(62, 'a') << 0600 << false;
    QTest::newRow("not hex") << QByteArray(64, 'z') << 0600 << false;
    QTest::newRow("empty") << QByteArray() << 0600 << false;
    // The link's target is well-formed and private, so only the link itself makes the file
    // untrusted.
    QTest::newRow("a link to a file elsewhere") << valid << 0600 << true;
}

void BridgePairingTests::replacesASecretThatCannotBeTrusted()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, symlink);
    QTemporaryDir root;
    const QString file = root.filePath(u"data/"_s + QString::fromLatin1(BridgePairing::fileName));
    if (symlink) {
        QVERIFY(TestFiles::writeFile(root.filePath(u"elsewhere"_s), content, mode));
        QVERIFY(QDir().mkpath(root.filePath(u"data"_s)));
        QVERIFY(QFile::link(root.filePath(u"elsewhere"_s), file));
    } else {
        QVERIFY(TestFiles::writeFile(file, content, mode));
    }

    const std::optional<BridgePairing> pairing = BridgePairing::loadOrCreate(root.filePath(u"data"_s));

    QVERIFY(pairing.has_value());
    // A rejected secret is never reused: the new one differs from what was on disk.
    QVERIFY(pairing->secretText() != content.trimmed());
    QCOMPARE(modeOf(file), 0600);
    QCOMPARE(TestFiles::readFile(file), pairing->secretText() + '\n');
    // The link is replaced by a file of its own, and the file it pointed to keeps its old content.
    if (symlink)
        QCOMPARE(TestFiles::readFile(root.filePath(u"elsewhere"_s)), content);
}

void BridgePairingTests::matchesOnlyTheExactSecret()
{
    const BridgePairing pairing = BridgePairing::random();
    const QByteArray secret = pairing.secretText();
    QCOMPARE(secret.size(), 64);
    QVERIFY(pairing.matches(secret));

    QByteArray changedLast = secret;
    // Changes only the last character, to a different character.
    changedLast.back() = changedLast.back() == 'a' ? 'b' : 'a';
    QVERIFY(!pairing.matches(changedLast));
    // Case matters, so an upper-cased copy must fail. If upper-casing leaves the secret unchanged,
    // a longer text is tried instead.
    QVERIFY(!pairing.matches(secret.toUpper() == secret ? secret + 'a' : secret.toUpper()));
    // A prefix or an extension fails too, so the whole length is compared.
    QVERIFY(!pairing.matches(secret.chopped(1)));
    QVERIFY(!pairing.matches(secret + '0'));
    QVERIFY(!pairing.matches(QByteArray()));
    QVERIFY(!BridgePairing::random().matches(secret));
}

void BridgePairingTests::copiesTheExtensionWithTheSecret()
{
    QTemporaryDir root;
    const QString shipped = root.filePath(u"shipped"_s);
    // The nested file shows that subfolders are copied too.
    QVERIFY(TestFiles::writeFile(shipped + u"/config.js"_s, shippedConfig, 0644));
    QVERIFY(TestFiles::writeFile(shipped + u"/background.js"_s, "// worker\n", 0644));
    QVERIFY(TestFiles::writeFile(shipped + u"/icons/README"_s, "icons\n", 0644));
    const QString copy = root.filePath(u"data/chrome-extension"_s);
    const BridgePairing pairing = BridgePairing::random();

    std::optional<QString> problem = PairedExtensionFolder::refresh(shipped, copy, pairing);
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));

    // Only the text between the quotes changes; the rest of config.js is copied as shipped.
    QCOMPARE(TestFiles::readFile(copy + u"/config.js"_s),
             "// settings\nexport const BRIDGE_URL = 'http://localhost:9876';\nexport const PAIRING_SECRET = '"
                 + pairing.secretText() + "';\n");
    QCOMPARE(TestFiles::readFile(copy + u"/background.js"_s), QByteArray("// worker\n"));
    QCOMPARE(TestFiles::readFile(copy + u"/icons/README"_s), QByteArray("icons\n"));
    // The copy gets the same private modes as the secret file, since config.js carries the secret.
    QCOMPARE(modeOf(copy), 0700);
    QCOMPARE(modeOf(copy + u"/config.js"_s), 0600);
    // The shipped files are left as they are.
    QCOMPARE(TestFiles::readFile(shipped + u"/config.js"_s), shippedConfig);

    // A later start rewrites only what changed, so a loaded copy is left alone.
    const ino_t backgroundBefore = inodeOf(copy + u"/background.js"_s);
    const ino_t configBefore = inodeOf(copy + u"/config.js"_s);
    // Only the README changes in the shipped tree, so it is the only file expected to be
    // rewritten.
    QVERIFY(TestFiles::writeFile(shipped + u"/icons/README"_s, "new icons\n", 0644));
    problem = PairedExtensionFolder::refresh(shipped, copy, pairing);
    QVERIFY(!problem);
    QCOMPARE(inodeOf(copy + u"/background.js"_s), backgroundBefore);
    QCOMPARE(inodeOf(copy + u"/config.js"_s), configBefore);
    QCOMPARE(TestFiles::readFile(copy + u"/icons/README"_s), QByteArray("new icons\n"));

    // A new secret reaches the copy.
    const BridgePairing renewed = BridgePairing::random();
    // refresh returns no value on success, so the negation asserts that it worked.
    QVERIFY(!PairedExtensionFolder::refresh(shipped, copy, renewed));
    QVERIFY(TestFiles::readFile(copy + u"/config.js"_s).contains("PAIRING_SECRET = '" + renewed.secretText() + "';"));
}

void BridgePairingTests::refusesAShippedConfigWithoutPlaceForTheSecret_data()
{
    QTest::addColumn<QByteArray>("config");
    // None of these rows leaves exactly one closed, quoted hex value to replace, so refresh must
    // report a problem for each.
    QTest::newRow("no secret line") << QByteArray("export const BRIDGE_URL = 'http://localhost:9876';\n");
    QTest::newRow("two secret lines") << QByteArray(shippedConfig + "export const PAIRING_SECRET = 'ab';\n");
    QTest::newRow("secret not hex") << QByteArray("export const PAIRING_SECRET = 'xyz';\n");
    QTest::newRow("secret not closed") << QByteArray("export const PAIRING_SECRET = 'ab\n");
}

void BridgePairingTests::refusesAShippedConfigWithoutPlaceForTheSecret()
{
    QFETCH(QByteArray, config);
    QTemporaryDir root;
    const QString shipped = root.filePath(u"shipped"_s);
    QVERIFY(TestFiles::writeFile(shipped + u"/config.js"_s, config, 0644));
    const QString copy = root.filePath(u"copy"_s);

    const std::optional<QString> problem = PairedExtensionFolder::refresh(shipped, copy, BridgePairing::random());

    QVERIFY(problem.has_value());
    // A refused config is never written into the copy.
    QVERIFY(!QFile::exists(copy + u"/config.js"_s));
    // A shipped folder that does not exist is also a problem.
    QVERIFY(PairedExtensionFolder::refresh(root.filePath(u"missing"_s), copy, BridgePairing::random()).has_value());
}

void BridgePairingTests::replacesAFolderThatIsNotOurs_data()
{
    QTest::addColumn<QString>("found");
    QTest::newRow("a file the extension does not ship") << u"extra file"_s;
    QTest::newRow("a folder others may change") << u"open folder"_s;
    QTest::newRow("a file others may change") << u"open file"_s;
    QTest::newRow("another user's file") << u"foreign owner"_s;
    QTest::newRow("a link to a folder elsewhere") << u"link"_s;
    QTest::newRow("a plain file") << u"plain file"_s;
}

void BridgePairingTests::replacesAFolderThatIsNotOurs()
{
    QFETCH(QString, found);
    QTemporaryDir root;
    const QString shipped = root.filePath(u"shipped"_s);
    QVERIFY(TestFiles::writeFile(shipped + u"/config.js"_s, shippedConfig, 0644));
    QVERIFY(TestFiles::writeFile(shipped + u"/background.js"_s, "// worker\n", 0644));
    const QString copy = root.filePath(u"data/chrome-extension"_s);
    const QString elsewhere = root.filePath(u"elsewhere"_s);
    QVERIFY(TestFiles::writeFile(elsewhere + u"/background.js"_s, "// someone else's worker\n", 0644));
    const BridgePairing pairing = BridgePairing::random();
    // Starts from a good copy, then spoils it in the way the row names.
    QVERIFY(!PairedExtensionFolder::refresh(shipped, copy, pairing));
    const QByteArray copyName = QFile::encodeName(copy);

    if (found == u"extra file"_s) {
        QVERIFY(TestFiles::writeFile(copy + u"/injected.js"_s, "// not ours\n", 0600));
    } else if (found == u"open folder"_s) {
        QCOMPARE(::chmod(copyName.constData(), 0777), 0);
    } else if (found == u"open file"_s) {
        QCOMPARE(::chmod(QFile::encodeName(copy + u"/background.js"_s).constData(), 0666), 0);
    } else if (found == u"foreign owner"_s) {
        // Changing a file's owner needs root, so this row runs only as root.
        if (::getuid() != 0)
            QSKIP("only root can give a file to another user");
        QCOMPARE(::chown(QFile::encodeName(copy + u"/background.js"_s).constData(), 65534, 65534), 0);
    } else {
        // The last two rows replace the whole copy, either with a link to another folder or with a
        // plain file.
        QVERIFY(QDir(copy).removeRecursively());
        if (found == u"link"_s)
            QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), copyName.constData()), 0);
        else
            QVERIFY(TestFiles::writeFile(copy, "not a folder\n", 0600));
    }

    const LogCapture log;
    const std::optional<QString> problem = PairedExtensionFolder::refresh(shipped, copy, pairing);

    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    // Each kind of tampering is logged as exactly one browser warning.
    QCOMPARE(log.messages(Logger::Level::Warning, Logger::Category::Browser).size(), 1);
    // A fresh copy of ours, and nothing else, stands in its place.
    struct stat info {};
    QCOMPARE(::lstat(copyName.constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(modeOf(copy), 0700);
    // Hidden and system entries are listed too, so nothing planted may survive beside the two
    // shipped files.
    QCOMPARE(QDir(copy).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{u"background.js"_s, u"config.js"_s}));
    QCOMPARE(modeOf(copy + u"/background.js"_s), 0600);
    QCOMPARE(TestFiles::readFile(copy + u"/background.js"_s), QByteArray("// worker\n"));
    QVERIFY(TestFiles::readFile(copy + u"/config.js"_s).contains(pairing.secretText()));
    // Nothing else, such as a leftover of the old copy, is left beside the copy in the data
    // folder.
    QCOMPARE(QDir(root.filePath(u"data"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"chrome-extension"_s});
    // A link goes, never what it points at.
    QCOMPARE(TestFiles::readFile(elsewhere + u"/background.js"_s), QByteArray("// someone else's worker\n"));

    // Our own copy is left as it is on the next start.
    const LogCapture later;
    // A second refresh right after finds its own fresh copy and logs nothing.
    QVERIFY(!PairedExtensionFolder::refresh(shipped, copy, pairing));
    QVERIFY(later.messages(Logger::Level::Warning, Logger::Category::Browser).isEmpty());
}

QTEST_GUILESS_MAIN(BridgePairingTests)
#include "BridgePairingTests.moc"
