#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"
#include "ActivityTracking/ScreenActivity/WindowTextExtractor.h"
#include "Platform/Accessibility/AccessibleNode.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace {

// How much of a tree a reading touched.
struct Reads
{
    qint64 calls = 0;
};

// An element of a random tree that counts every read of it.
class CountedNode final : public AccessibleNode
{
public:
    CountedNode(Reads &reads, std::optional<AccessibleRole> role)
        : m_reads(reads)
        , m_role(role)
    {
    }

    std::optional<AccessibleRole> role() const override { return ++m_reads.calls, m_role; }
    std::optional<QString> value() const override { return ++m_reads.calls, m_value; }
    std::optional<QString> description() const override { return ++m_reads.calls, m_description; }
    std::optional<QString> url() const override { return ++m_reads.calls, m_url; }
    std::optional<QString> title() const override { return ++m_reads.calls, m_title; }
    std::vector<std::shared_ptr<const AccessibleNode>> children() const override
    {
        ++m_reads.calls;
        return m_children;
    }

    std::optional<QString> m_value;
    std::optional<QString> m_description;
    std::optional<QString> m_url;
    std::optional<QString> m_title;
    std::vector<std::shared_ptr<const AccessibleNode>> m_children;

private:
    Reads &m_reads;
    std::optional<AccessibleRole> m_role;
};

// One random tree: its shape, roles and texts from one seed.
class RandomTree
{
public:
    RandomTree(quint32 seed, const QStringList &texts)
        : m_random(seed)
        , m_texts(texts)
    {
        enum class Shape { Bushy, Chain, Wide, Mixed };
        const quint32 pick = m_random.bounded(100u);
        // The costly shapes are rare, so that the inputs run in seconds.
        // Wide ones pass the readers' element bounds, chains their depth bounds.
        const Shape shape = pick < 1 ? Shape::Wide : pick < 4 ? Shape::Chain : pick < 50 ? Shape::Bushy : Shape::Mixed;
        const qsizetype most = shape == Shape::Wide ? 15'000 + m_random.bounded(3'000)
                               : shape == Shape::Chain ? 200 + m_random.bounded(2'000)
                                                       : 1 + m_random.bounded(300);
        std::deque<std::pair<CountedNode *, int>> waiting;
        m_nodes.push_back(makeNode());
        waiting.emplace_back(m_nodes.back().get(), 0);
        while (!waiting.empty() && qsizetype(m_nodes.size()) < most) {
            const auto [parent, depth] = waiting.front();
            waiting.pop_front();
            qsizetype count = 0;
            switch (shape) {
            case Shape::Wide: count = depth == 0 ? most : 0; break;
            case Shape::Chain: count = 1 + (m_random.bounded(20u) == 0 ? 1 : 0); break;
            case Shape::Bushy: count = m_random.bounded(6u); break;
            case Shape::Mixed: count = m_random.bounded(10u) == 0 ? m_random.bounded(60u) : m_random.bounded(3u); break;
            }
            count = std::min(count, most - qsizetype(m_nodes.size()));
            for (qsizetype i = 0; i < count; ++i) {
                m_nodes.push_back(makeNode());
                parent->m_children.push_back(m_nodes.back());
                // A chain goes on from its last link only.
                if (shape != Shape::Chain || i == count - 1)
                    waiting.emplace_back(m_nodes.back().get(), depth + 1);
            }
            if (shape == Shape::Chain)
                waiting.erase(waiting.begin(), waiting.end() - std::min<qsizetype>(1, qsizetype(waiting.size())));
        }
    }

    // Let go parent before child (as made), so a chain's end does not
    // recurse as deep as the chain.
    ~RandomTree()
    {
        for (auto &node : m_nodes)
            node.reset();
    }
    RandomTree(const RandomTree &) = delete;
    RandomTree &operator=(const RandomTree &) = delete;

    const AccessibleNode &window() const { return *m_nodes.front(); }
    qint64 reads() const { return m_reads.calls; }
    qsizetype longestText() const { return m_longestText; }
    QRandomGenerator &random() { return m_random; }

private:
    std::optional<QString> maybeText()
    {
        if (m_random.bounded(3u) == 0)
            return std::nullopt;
        // The samples are shared, not copied: the huge ones cost nothing.
        QString text;
        if (m_random.bounded(4u) == 0) {
            // Any UTF-16 units, lone surrogates and placeholders among them.
            const int length = int(m_random.bounded(40u));
            for (int i = 0; i < length; ++i)
                text.append(QChar(char16_t(m_random.bounded(0x10000u))));
        } else {
            text = m_texts.at(int(m_random.bounded(quint32(m_texts.size()))));
        }
        m_longestText = std::max(m_longestText, text.size());
        return text;
    }

    std::shared_ptr<CountedNode> makeNode()
    {
        // Every role, and a role that cannot be read.
        const quint32 role = m_random.bounded(quint32(AccessibleRole::Other) + 2);
        auto node = std::make_shared<CountedNode>(m_reads, role > quint32(AccessibleRole::Other)
                                                               ? std::nullopt
                                                               : std::optional(AccessibleRole(role)));
        node->m_value = maybeText();
        node->m_description = maybeText();
        node->m_url = maybeText();
        node->m_title = maybeText();
        return node;
    }

    QRandomGenerator m_random;
    const QStringList &m_texts;
    Reads m_reads;
    qsizetype m_longestText = 0;
    std::vector<std::shared_ptr<CountedNode>> m_nodes;
};

QStringList sampleTexts()
{
    QString unpaired;
    unpaired.append(QChar(char16_t(0xD800))).append(u"a").append(QChar(char16_t(0xDFFF)));
    return {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("\t\n\u00A0 "),
        QStringLiteral("words on a page"),
        QStringLiteral("https://example.com/path?q=1"),
        QStringLiteral("example.com"),
        QStringLiteral("\uFFFC"),
        QStringLiteral("\uFFFC text \uFFFC"),
        unpaired,
        QString(6'000, u' '),
        // Far past every cut; the reader over AT-SPI cuts longer ones itself.
        QString(1 << 16, u'x'),
        QStringLiteral("word ").repeated(2'000),
    };
}

} // namespace

// Fixed-seed random trees, as another program may hand them over: any
// shape, width, depth, role and text. Every reading ends, touches a
// bounded number of elements, and gives bounded text.
class AccessibilityReaderRandomTreeTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomTreesAreReadWithinBounds()
    {
        using Family = WindowTextExtractor::AppFamily;
        const QStringList texts = sampleTexts();
        // An element visited is read five times at most (its role twice, its
        // value, description and children), and each walk reads its start's
        // children unvisited.
        const qint64 mostReads = 5 * WindowTextExtractor::maxVisitedNodes + 20;
        const qint64 mostUrlReads = 5 * BrowserURLExtractor::maxVisitedNodes + 20;
        constexpr qsizetype mostCollected = WindowTextExtractor::maxCollectedLength + 3;

        for (quint32 input = 0; input < 10'000; ++input) {
            const quint32 seed = 0x5eed0000u + input;
            RandomTree tree(seed, texts);
            const QByteArray where = "seed " + QByteArray::number(seed, 16);
            const Family family = Family(tree.random().bounded(quint32(Family::Other) + 1));

            qint64 before = tree.reads();
            const std::optional<QString> text = WindowTextExtractor::extractText(tree.window(), family);
            QVERIFY2(tree.reads() - before <= mostReads, where.constData());
            // A terminal's window value, a document's or a code editor's
            // text area are taken whole (even empty); a code editor's groups
            // give about one collected text more.
            const bool takesAValueWhole = family != Family::Browser && family != Family::Other;
            const qsizetype mostText = takesAValueWhole ? tree.longestText() + 3 * (mostCollected + 1) : mostCollected;
            QVERIFY2(!text || ((takesAValueWhole || !text->isEmpty()) && text->size() <= mostText), where.constData());

            before = tree.reads();
            const int depth = tree.random().bounded(8u) == 0 ? INT_MAX : int(tree.random().bounded(12u));
            const std::optional<QString> url = BrowserURLExtractor::extractURL(tree.window(), depth);
            QVERIFY2(tree.reads() - before <= mostUrlReads, where.constData());
            QVERIFY2(!url || url->size() <= tree.longestText(), where.constData());
        }
    }
};

QTEST_GUILESS_MAIN(AccessibilityReaderRandomTreeTests)
#include "AccessibilityReaderRandomTreeTests.moc"
