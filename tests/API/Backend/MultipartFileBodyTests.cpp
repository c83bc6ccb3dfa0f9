#include "API/Backend/MultipartFileBody.h"
#include "API/Backend/MultipartFormBody.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kLimit = 8'000'000;

// Bytes that differ from one position to the next, so a misplaced chunk shows.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

} // namespace

class MultipartFileBodyTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The streamed body is the in-memory form of the same parts, byte for
    // byte, whatever the size of the reads and after a rewind.
    void matchesTheFormInMemory_data()
    {
        QTest::addColumn<qsizetype>("fileSize");
        QTest::addColumn<qint64>("readSize");

        QTest::newRow("empty file") << qsizetype(0) << qint64(7);
        QTest::newRow("one byte") << qsizetype(1) << qint64(1);
        QTest::newRow("small, one read") << qsizetype(1000) << qint64(1 << 20);
        QTest::newRow("many chunks, odd reads") << qsizetype(3 * 1024 * 1024 + 17) << qint64(65'537);
    }
    void matchesTheFormInMemory()
    {
        QFETCH(qsizetype, fileSize);
        QFETCH(qint64, readSize);

        const QByteArray content = patterned(fileSize);
        const QString path = m_dir.filePath(u"photo.png"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
        file.close();

        MultipartFormBody whole(u"B0UNDARY"_s);
        whole.addFile(u"file"_s, u"photo \"1\".png"_s, u"image/png"_s, content);
        whole.addField(u"folder"_s, u"chat_attachments"_s);
        const QByteArray expected = whole.toByteArray();

        const MultipartFormBody form(u"B0UNDARY"_s);
        MultipartFormBody after(form.boundary());
        after.addField(u"folder"_s, u"chat_attachments"_s);
        MultipartFileBody body(form.filePartHead(u"file"_s, u"photo \"1\".png"_s, u"image/png"_s),
                               RegularFileReader::open(path, kLimit), MultipartFormBody::partEnd() + after.toByteArray());
        QVERIFY(body.isOpen());
        QVERIFY(!body.isSequential());
        QCOMPARE(body.size(), expected.size());

        QByteArray streamed;
        while (!body.atEnd()) {
            const QByteArray chunk = body.read(readSize);
            QVERIFY(!chunk.isEmpty());
            streamed += chunk;
        }
        QCOMPARE(streamed.size(), expected.size());
        QVERIFY(streamed == expected);

        // Rewound to resend, and from the middle as well.
        QVERIFY(body.reset());
        QVERIFY(body.readAll() == expected);
        const qint64 middle = expected.size() / 2;
        QVERIFY(body.seek(middle));
        QVERIFY(body.readAll() == expected.mid(middle));
        QVERIFY(!body.seek(expected.size() + 1));
    }

    // A file that shrank after it was opened cannot fill the announced length:
    // the read fails instead of ending short.
    void shrunkFileFailsTheRead()
    {
        const QString path = m_dir.filePath(u"shrinking.png"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(patterned(100'000));
        file.close();

        MultipartFileBody body("head", RegularFileReader::open(path, kLimit), "tail");
        QCOMPARE(body.read(10), QByteArray("head") + patterned(6));
        QVERIFY(QFile::resize(path, 10));
        QCOMPARE(body.read(1000), QByteArray());
        QVERIFY(!body.errorString().isEmpty());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(MultipartFileBodyTests)
#include "MultipartFileBodyTests.moc"
