#include "LogCapture.h"
#include "ScopedEnv.h"
#include "WaitForTask.h"

#include "MachineCommands/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

QVariant errorOf(const CommandResult &result)
{
    return result.error ? QVariant(*result.error) : QVariant();
}

} // namespace

// Every test works in a fresh folder that is also the home folder, so "~"
// paths land inside it.
class FileOperationsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void expandTilde_data();
    void expandTilde();
    void readFile_data();
    void readFile();
    void writeCreatesFoldersAndReplacesFiles();
    void failuresNameTheReason_data();
    void failuresNameTheReason();
    void updateOfMissingFileWritesIt();
    void updateReplacesTheTextAndRemovesItsBackup_data();
    void updateReplacesTheTextAndRemovesItsBackup();

private:
    QString home(const QString &name) const { return m_home->filePath(name); }
    void putFile(const QString &name, const QByteArray &bytes) const;
    QByteArray contentOf(const QString &name) const;
    QStringList entries() const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ScopedEnv> m_env;
    const FileOperations m_files {};
};

void FileOperationsTests::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_env = std::make_unique<ScopedEnv>("HOME", QFile::encodeName(m_home->path()));
}

void FileOperationsTests::cleanup()
{
    m_env.reset();
    m_home.reset();
}

void FileOperationsTests::putFile(const QString &name, const QByteArray &bytes) const
{
    QFile file(home(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray FileOperationsTests::contentOf(const QString &name) const
{
    QFile file(home(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FileOperationsTests::entries() const
{
    return QDir(m_home->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void FileOperationsTests::expandTilde_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expanded"); // "~" in it stands for the home folder

    QTest::newRow("home alone") << u"~"_s << u"~"_s;
    QTest::newRow("under home") << u"~/notes/a.txt"_s << u"~/notes/a.txt"_s;
    QTest::newRow("named user") << u"~root/a.txt"_s << u"/root/a.txt"_s;
    QTest::newRow("unknown user") << u"~no-such-user-kx/a.txt"_s << u"~no-such-user-kx/a.txt"_s;
    QTest::newRow("tilde inside") << u"/tmp/~/a.txt"_s << u"/tmp/~/a.txt"_s;
    QTest::newRow("relative") << u"notes/~a.txt"_s << u"notes/~a.txt"_s;
}

void FileOperationsTests::expandTilde()
{
    QFETCH(QString, path);
    QFETCH(QString, expanded);

    if (expanded == u"~" || expanded.startsWith(u"~/"))
        expanded = m_home->path() + expanded.mid(1);
    QCOMPARE(FileOperations::expandTilde(path), expanded);
}

void FileOperationsTests::readFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QVariant>("error"); // invalid: absent
    QTest::addColumn<bool>("logged");

    QTest::newRow("text") << u"~/good.txt"_s << true << u"héllo\n"_s << QVariant() << false;
    QTest::newRow("missing, path kept as given")
        << u"~/missing.txt"_s << false << QString() << QVariant(u"File not found at path: ~/missing.txt"_s) << false;
    QTest::newRow("folder")
        << u"~/folder"_s << false << QString() << QVariant(u"Failed to read file: Is a directory"_s) << true;
    QTest::newRow("invalid UTF-8") << u"~/bad.txt"_s << false << QString()
                                   << QVariant(u"Failed to read file: The file is not valid UTF-8 text"_s) << true;
}

void FileOperationsTests::readFile()
{
    QFETCH(QString, path);
    QFETCH(bool, success);
    QFETCH(QString, output);
    QFETCH(QVariant, error);
    QFETCH(bool, logged);

    putFile(u"good.txt"_s, u"héllo\n"_s.toUtf8());
    putFile(u"bad.txt"_s, "caf\xe9 \xff");
    QVERIFY(QDir(m_home->path()).mkdir(u"folder"_s));

    const LogCapture log;
    const CommandResult result = waitForTask(m_files.readFile(path));

    QCOMPARE(result.success, success);
    QCOMPARE(result.output, output);
    QCOMPARE(errorOf(result), error);
    QCOMPARE(log.messages(Level::Error, Category::File), logged ? QStringList {error.toString()} : QStringList());
}

void FileOperationsTests::writeCreatesFoldersAndReplacesFiles()
{
    const QString path = u"~/a/b/c.txt"_s;

    const CommandResult created = waitForTask(m_files.writeFile(path, u"first ✓"_s));
    QCOMPARE(created, CommandResult::succeeded(u"File written successfully at: ~/a/b/c.txt"_s));
    QCOMPARE(contentOf(u"a/b/c.txt"_s), u"first ✓"_s.toUtf8());

    const CommandResult replaced = waitForTask(m_files.writeFile(path, u"second"_s));
    QCOMPARE(replaced, created);
    QCOMPARE(contentOf(u"a/b/c.txt"_s), QByteArray("second"));
    // The temporary file of the atomic write is gone.
    QCOMPARE(QDir(home(u"a/b"_s)).entryList(QDir::Files | QDir::Hidden), QStringList {u"c.txt"_s});
}

void FileOperationsTests::failuresNameTheReason_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("errorStart");

    QTest::newRow("write below a file") << false << u"~/plain.txt/sub/x.txt"_s << u"Failed to write file: "_s;
    QTest::newRow("write to a folder") << false << u"~/folder"_s << u"Failed to write file: Is a directory"_s;
    QTest::newRow("update of a folder") << true << u"~/folder"_s << u"Failed to update file: Is a directory"_s;
}

void FileOperationsTests::failuresNameTheReason()
{
    QFETCH(bool, update);
    QFETCH(QString, path);
    QFETCH(QString, errorStart);

    putFile(u"plain.txt"_s, "plain");
    QVERIFY(QDir(m_home->path()).mkdir(u"folder"_s));
    const QStringList before = entries();

    const LogCapture log;
    const CommandResult result =
        waitForTask(update ? m_files.updateFile(path, u"new"_s) : m_files.writeFile(path, u"new"_s));

    QVERIFY(!result.success);
    QCOMPARE(result.output, QString());
    const QString error = result.error.value_or(QString());
    QVERIFY2(error.startsWith(errorStart) && error.size() > u"Failed to write file: "_s.size(), qPrintable(error));
    QCOMPARE(log.messages(Level::Error, Category::File), QStringList {error});
    // Nothing was changed, and no backup was left behind.
    QCOMPARE(entries(), before);
    QCOMPARE(contentOf(u"plain.txt"_s), QByteArray("plain"));
}

void FileOperationsTests::updateOfMissingFileWritesIt()
{
    const CommandResult result = waitForTask(m_files.updateFile(u"~/new/n.txt"_s, u"text"_s));

    QCOMPARE(result, CommandResult::succeeded(u"File written successfully at: ~/new/n.txt"_s));
    QCOMPARE(contentOf(u"new/n.txt"_s), QByteArray("text"));
}

void FileOperationsTests::updateReplacesTheTextAndRemovesItsBackup_data()
{
    QTest::addColumn<bool>("staleBackup");

    QTest::newRow("no earlier backup") << false;
    // A backup left by an earlier failed update is kept, and does not stop this one.
    QTest::newRow("stale backup beside the file") << true;
}

void FileOperationsTests::updateReplacesTheTextAndRemovesItsBackup()
{
    QFETCH(bool, staleBackup);

    putFile(u"doc.txt"_s, "old");
    if (staleBackup)
        putFile(u"doc.txt.backup"_s, "stale");
    const QStringList before = entries();

    const LogCapture log;
    const CommandResult result = waitForTask(m_files.updateFile(u"~/doc.txt"_s, u"new ✓"_s));

    QCOMPARE(result, CommandResult::succeeded(u"File updated successfully at: ~/doc.txt"_s));
    QCOMPARE(contentOf(u"doc.txt"_s), u"new ✓"_s.toUtf8());
    QCOMPARE(entries(), before);
    if (staleBackup)
        QCOMPARE(contentOf(u"doc.txt.backup"_s), QByteArray("stale"));
    QCOMPARE(log.messages(Level::Error, Category::File), QStringList());
}

QTEST_GUILESS_MAIN(FileOperationsTests)
#include "FileOperationsTests.moc"
