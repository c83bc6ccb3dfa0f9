#include "LogCapture.h"
#include "ScopedEnv.h"

#include "MachineCommands/CommandResultFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

const QDateTime noon = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);

} // namespace

class CommandResultFilesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void writesAPrivateFile();
    void namesKeepOnlySafeCharacters_data();
    void namesKeepOnlySafeCharacters();
    void resultsOfOneSecondAreKeptApart();
    void unsafeFoldersAreNotUsed_data();
    void unsafeFoldersAreNotUsed();
    void aFolderSwappedAfterTheStartIsNeverWritten_data();
    void aFolderSwappedAfterTheStartIsNeverWritten();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void CommandResultFilesTests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void CommandResultFilesTests::writesAPrivateFile()
{
    const QString folder = m_dir->filePath(u"results"_s);
    const CommandResultFiles files(folder);
    QCOMPARE(files.folder(), folder);
    QCOMPARE(modeOf(folder), mode_t(0700));

    CommandResult result = CommandResult::succeeded(u"hello"_s);
    const std::optional<QString> path = files.store(u"run_bash"_s, result, noon);
    QCOMPARE(path, std::optional<QString>(folder + u"/run_bash_2025-03-01T14-05-09Z.json"_s));
    QCOMPARE(modeOf(*path), mode_t(0600));

    QFile file(*path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object(),
             (QJsonObject{{u"command"_s, u"run_bash"_s}, {u"timestamp"_s, u"2025-03-01T14:05:09Z"_s},
                          {u"success"_s, true}, {u"output"_s, u"hello"_s}, {u"error"_s, u""_s},
                          {u"command_id"_s, u""_s}}));
}

void CommandResultFilesTests::namesKeepOnlySafeCharacters_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("part");
    QTest::newRow("plain") << u"read_file"_s << u"read_file"_s;
    QTest::newRow("letter case kept") << u"Read_File"_s << u"Read_File"_s;
    QTest::newRow("path parts dropped") << u"../../etc/passwd"_s << u"etcpasswd"_s;
    QTest::newRow("nothing left") << u"../.."_s << u"command"_s;
}

void CommandResultFilesTests::namesKeepOnlySafeCharacters()
{
    QFETCH(QString, command);
    QFETCH(QString, part);
    QCOMPARE(CommandResultFiles::fileNamePart(command), part);

    const CommandResultFiles files(m_dir->filePath(u"results"_s));
    const std::optional<QString> path = files.store(command, CommandResult::failed(u"x"_s), noon);
    QVERIFY(path);
    QCOMPARE(QFileInfo(*path).dir().path(), files.folder());
}

void CommandResultFilesTests::resultsOfOneSecondAreKeptApart()
{
    const CommandResultFiles files(m_dir->filePath(u"results"_s));
    const std::optional<QString> first = files.store(u"run_bash"_s, CommandResult::succeeded(u"1"_s), noon);
    const std::optional<QString> second = files.store(u"run_bash"_s, CommandResult::succeeded(u"2"_s), noon);
    QVERIFY(first && second);
    QVERIFY(*first != *second);
    QVERIFY(second->endsWith(u"-2.json"_s));

    // A link planted under the next name is not followed.
    const QString planted = files.folder() + u"/run_bash_2025-03-01T14-05-09Z-3.json"_s;
    QVERIFY(QFile::link(m_dir->filePath(u"victim"_s), planted));
    const std::optional<QString> third = files.store(u"run_bash"_s, CommandResult::succeeded(u"3"_s), noon);
    QVERIFY(third);
    QVERIFY(third->endsWith(u"-4.json"_s));
    QVERIFY(!QFile::exists(m_dir->filePath(u"victim"_s)));
}

void CommandResultFilesTests::unsafeFoldersAreNotUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to another folder") << u"link"_s;
    QTest::newRow("a plain file") << u"file"_s;
    QTest::newRow("another user's folder") << u"foreign"_s;
}

void CommandResultFilesTests::unsafeFoldersAreNotUsed()
{
    QFETCH(QString, kind);
    const QString preferred = m_dir->filePath(u"results"_s);
    if (kind == u"link"_s) {
        QVERIFY(QDir().mkpath(m_dir->filePath(u"elsewhere"_s)));
        QVERIFY(QFile::link(m_dir->filePath(u"elsewhere"_s), preferred));
    } else if (kind == u"file"_s) {
        QFile file(preferred);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        if (::getuid() != 0)
            QSKIP("needs root to hand a folder to another user");
        QVERIFY(QDir().mkpath(preferred));
        QCOMPARE(::chown(QFile::encodeName(preferred).constData(), 65534, 65534), 0);
    }

    ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", m_dir->filePath(u"runtime"_s).toUtf8());
    QVERIFY(QDir().mkpath(m_dir->filePath(u"runtime"_s)));
    QFile::setPermissions(m_dir->filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LogCapture log;
    const CommandResultFiles files(preferred);
    QCOMPARE(files.folder(), m_dir->filePath(u"runtime/kestrin_commands"_s));
    QVERIFY(!log.linesContaining(u"Not using "_s).isEmpty());
}

void CommandResultFilesTests::aFolderSwappedAfterTheStartIsNeverWritten_data()
{
    QTest::addColumn<QString>("swap");
    QTest::newRow("moved away, a new folder in its place") << u"folder"_s;
    QTest::newRow("moved away, a link in its place") << u"link"_s;
    QTest::newRow("removed, a new folder in its place") << u"removed"_s;
}

// Someone who can rename the folder (in a shared /tmp, the folder's owner
// racing with another user's planted path) must not get results written
// into a folder of their choosing.
void CommandResultFilesTests::aFolderSwappedAfterTheStartIsNeverWritten()
{
    QFETCH(QString, swap);
    const QString folder = m_dir->filePath(u"results"_s);
    const CommandResultFiles files(folder);
    QCOMPARE(files.folder(), folder);

    const QString moved = m_dir->filePath(u"moved"_s);
    const QString planted = m_dir->filePath(u"planted"_s);
    QVERIFY(QDir().mkpath(planted));
    if (swap == u"removed"_s)
        QVERIFY(QDir().rmdir(folder));
    else
        QVERIFY(QDir().rename(folder, moved));
    if (swap == u"link"_s)
        QVERIFY(QFile::link(planted, folder));
    else
        QVERIFY(QDir().mkdir(folder));

    LogCapture log;
    const std::optional<QString> stored = files.store(u"run_bash"_s, CommandResult::succeeded(u"secret"_s), noon);
    // Nothing lands in what now stands at the folder's path.
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(QDir(planted).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    if (swap == u"removed"_s) {
        QVERIFY(!stored);
        QVERIFY(!log.linesContaining(u"Failed to store result"_s).isEmpty());
    } else {
        QVERIFY(stored);
        QCOMPARE(QDir(moved).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{u"run_bash_2025-03-01T14-05-09Z.json"_s});
    }
}

QTEST_MAIN(CommandResultFilesTests)
#include "CommandResultFilesTests.moc"
