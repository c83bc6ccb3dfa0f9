#include "Foundation/System/ResidentPages.h"

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

struct FreeDeleter
{
    void operator()(unsigned char *p) const { std::free(p); }
};

} // namespace

// Only whole pages inside a range are prepared or handed back: the bytes
// around them, which may belong to someone else, are never changed.
class ResidentPagesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_page = std::size_t(::sysconf(_SC_PAGESIZE));
        m_size = 64 * m_page;
        m_buffer.reset(static_cast<unsigned char *>(std::aligned_alloc(m_page, m_size)));
        QVERIFY(m_buffer);
        std::memset(m_buffer.get(), 0xAB, m_size);
    }

    void releaseClearsOnlyTheWholePagesInside()
    {
        unsigned char *const data = m_buffer.get();
        // From inside the first page to inside the last: pages 1 to 62 go.
        ResidentPages::release(data + 100, data + m_size - 100);
        QCOMPARE(data[m_page - 1], 0xAB);
        QCOMPARE(data[m_page], 0);
        QCOMPARE(data[63 * m_page - 1], 0);
        QCOMPARE(data[63 * m_page], 0xAB);
        QCOMPARE(data[m_size - 1], 0xAB);
    }

    void shortRangesAreLeftAlone()
    {
        unsigned char *const data = m_buffer.get();
        ResidentPages::release(data, data + ResidentPages::minimumBytes - 1);
        ResidentPages::release(data + m_page, data); // reversed
        QCOMPARE(data[0], 0xAB);
        QCOMPARE(data[m_page], 0xAB);
    }

    void preparedPagesKeepTheirContents()
    {
        unsigned char *const data = m_buffer.get();
        ResidentPages::prepare(data, data + m_size);
        QCOMPARE(data[0], 0xAB);
        QCOMPARE(data[m_size / 2], 0xAB);
        QCOMPARE(data[m_size - 1], 0xAB);
        // Handed back, then prepared again: fresh pages, ready to write.
        ResidentPages::release(data, data + m_size);
        ResidentPages::prepare(data, data + m_size);
        QCOMPARE(data[m_size / 2], 0);
        data[m_size / 2] = 7;
        QCOMPARE(data[m_size / 2], 7);
    }

private:
    std::size_t m_page = 0;
    std::size_t m_size = 0;
    std::unique_ptr<unsigned char, FreeDeleter> m_buffer;
};

QTEST_GUILESS_MAIN(ResidentPagesTests)
#include "ResidentPagesTests.moc"
