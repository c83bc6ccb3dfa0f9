// An app whose accessibility tree is hostile, for the tests of the readers
// of other apps' trees. It shows one window holding one widget whose
// accessible element, through Qt's bridge on the accessibility bus, is
//   --wide              a group that claims 2^31 - 1 children, all one label
//   --deep <levels>     the top of a chain of groups that many levels deep
//   --slow <ms>         answers each ask for a child only after <ms>
//   --title <text>      the window's title
// The elements below the widget are made as they are asked for, so neither
// tree costs the app more than what a reader takes of it. It prints
// "ready <window id>" once its window is shown, and stays until killed.

#include "ReadyReporter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <climits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Shape
{
    bool wide = false;
    int depth = 0;
    int slowMs = 0;
};

Shape shape;
QAccessibleInterface *hostileRoot = nullptr;

void answerSlowly()
{
    if (shape.slowMs > 0)
        QThread::msleep(ulong(shape.slowMs));
}

// An element with no object of its own: a link of the chain (level 1 and
// below), or the one label every index of the wide group gives.
class MadeElement final : public QAccessibleInterface
{
public:
    MadeElement(QAccessible::Role role, int level)
        : m_role(role)
        , m_level(level)
    {
    }

    bool isValid() const override { return true; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override { return m_role == QAccessible::Grouping && m_level < shape.depth ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return 0; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? u"level %1"_s.arg(m_level) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return m_role; }
    QAccessible::State state() const override { return {}; }

    int level() const { return m_level; }

private:
    QAccessible::Role m_role;
    int m_level;
};

// The chain's links, made on the first ask and kept by Qt's cache (which
// deletes them as the app ends); links[0] stands for the widget itself.
std::vector<QAccessibleInterface *> &links()
{
    static std::vector<QAccessibleInterface *> made;
    return made;
}

QAccessibleInterface *linkAt(int level)
{
    std::vector<QAccessibleInterface *> &chain = links();
    if (chain.empty())
        chain.push_back(hostileRoot);
    while (int(chain.size()) <= level) {
        auto *link = new MadeElement(QAccessible::Grouping, int(chain.size()));
        QAccessible::registerAccessibleInterface(link);
        chain.push_back(link);
    }
    return chain[size_t(level)];
}

QAccessibleInterface *sharedLabel()
{
    static QAccessibleInterface *const label = [] {
        auto *made = new MadeElement(QAccessible::StaticText, 1);
        QAccessible::registerAccessibleInterface(made);
        return made;
    }();
    return label;
}

QAccessibleInterface *MadeElement::parent() const
{
    return m_role == QAccessible::StaticText ? hostileRoot : linkAt(m_level - 1);
}

QAccessibleInterface *MadeElement::child(int index) const
{
    answerSlowly();
    return index == 0 && m_level < shape.depth ? linkAt(m_level + 1) : nullptr;
}

// The widget's own element: the top of either tree.
class HostileElement final : public QAccessibleWidget
{
public:
    explicit HostileElement(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Grouping)
    {
    }

    int childCount() const override
    {
        if (shape.wide)
            return INT_MAX;
        return shape.depth > 0 ? 1 : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        answerSlowly();
        if (index < 0)
            return nullptr;
        if (shape.wide)
            return sharedLabel();
        return index == 0 && shape.depth > 0 ? linkAt(1) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *) const override { return 0; }
};

QAccessibleInterface *hostileFactory(const QString &, QObject *object)
{
    if (!object || object->objectName() != u"hostile"_s)
        return nullptr;
    auto *element = new HostileElement(static_cast<QWidget *>(object));
    hostileRoot = element;
    return element;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {u"wide"_s, u"Claim 2^31 - 1 children."_s},
        {u"deep"_s, u"A chain of groups this deep."_s, u"levels"_s},
        {u"slow"_s, u"Milliseconds before each child is given."_s, u"ms"_s},
        {u"title"_s, u"Window title."_s, u"text"_s},
    });
    parser.process(app);
    shape.wide = parser.isSet(u"wide"_s);
    shape.depth = parser.value(u"deep"_s).toInt();
    shape.slowMs = parser.value(u"slow"_s).toInt();

    QAccessible::installFactory(hostileFactory);

    QWidget window;
    window.setWindowTitle(parser.isSet(u"title"_s) ? parser.value(u"title"_s) : u"Hostile tree"_s);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(u"A tree no reader should follow to its end"_s));
    auto *hostile = new QWidget;
    hostile->setObjectName(u"hostile"_s);
    hostile->setMinimumSize(200, 100);
    layout->addWidget(hostile);
    window.resize(480, 320);
    window.show();
    ReadyReporter reporter({&window});
    return app.exec();
}
