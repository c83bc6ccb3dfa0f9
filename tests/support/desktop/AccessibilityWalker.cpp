// Walks one application's tree on the accessibility bus, as a screen reader
// sees it, and prints one JSON line per object:
//   {"path":[0,2,1],"role":"push button","name":"Connect Slack","states":["focusable","showing"]}
// "path" is the child indices from the application down. Only what is
// showing is walked into: a hidden object's children are hidden too.
//
//   --pid <pid>        the application, by its process id (required)
//   --max-depth <n>    objects deeper than this are left out (default 40)
//   --max-nodes <n>    at most this many objects (default 5000)
//   --wait-ms <ms>     how long the application may take to appear (default 20000)
//
// Exit status: 0 the whole tree was printed, 1 the application or the bus
// was not found, 2 bad arguments, 3 a bound cut the walk short (what was
// walked is printed).
//
// A tool of the tests: what the walked program hands over is untrusted, so
// names go out JSON-escaped and the walk is bounded.

#include "Platform/Accessibility/Atspi/GlibOwnership.h"

#include <atspi/atspi.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Every call gets time enough for a busy test process to answer.
constexpr gint kCallTimeoutMs = 10'000;

struct Bounds
{
    int maxDepth = 40;
    int maxNodes = 5000;
};

class Walker
{
public:
    explicit Walker(Bounds bounds)
        : m_bounds(bounds)
    {
    }

    // False when a bound cut it short.
    bool walk(AtspiAccessible *application)
    {
        std::vector<int> path;
        walkChildren(application, path);
        return !m_cut;
    }

private:
    void walkChildren(AtspiAccessible *parent, std::vector<int> &path)
    {
        GErrorSink error;
        const gint count = atspi_accessible_get_child_count(parent, error.out());
        if (error.failed() || count <= 0)
            return;
        if (int(path.size()) >= m_bounds.maxDepth) {
            m_cut = true;
            return;
        }
        for (gint index = 0; index < count && !m_cut; ++index) {
            const GObjectPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(parent, index, error.out()));
            if (!child)
                continue;
            if (m_printed >= m_bounds.maxNodes) {
                m_cut = true;
                return;
            }
            path.push_back(index);
            if (print(child.get(), path))
                walkChildren(child.get(), path);
            path.pop_back();
        }
    }

    // Prints the object; true when it is showing.
    bool print(AtspiAccessible *accessible, const std::vector<int> &path)
    {
        GErrorSink error;
        QJsonArray indices;
        for (const int index : path)
            indices.append(index);
        const QString role = takeString(atspi_accessible_get_role_name(accessible, error.out()), error).value_or(QString());
        const QString name = takeString(atspi_accessible_get_name(accessible, error.out()), error).value_or(QString());
        const GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
        const bool focusable = states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSABLE);
        const bool showing = states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
        QJsonArray stateNames;
        if (focusable)
            stateNames.append(QStringLiteral("focusable"));
        if (showing)
            stateNames.append(QStringLiteral("showing"));
        const QJsonObject line{
            {QStringLiteral("path"), indices},
            {QStringLiteral("role"), role},
            {QStringLiteral("name"), name},
            {QStringLiteral("states"), stateNames},
        };
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        ++m_printed;
        return showing;
    }

    const Bounds m_bounds;
    int m_printed = 0;
    bool m_cut = false;
};

AtspiAccessible *findApplication(qint64 pid)
{
    const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    GErrorSink error;
    const gint count = atspi_accessible_get_child_count(desktop.get(), error.out());
    for (gint index = 0; index < count; ++index) {
        GObjectPtr<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), index, error.out()));
        if (!application)
            continue;
        const guint processId = atspi_accessible_get_process_id(application.get(), error.out());
        if (!error.failed() && qint64(processId) == pid)
            return application.release();
    }
    return nullptr;
}

// A positive number from the option, or the fallback when it is not given.
std::optional<qint64> positive(const QCommandLineParser &parser, const QString &option, qint64 fallback)
{
    if (!parser.isSet(option))
        return fallback;
    bool ok = false;
    const qint64 value = parser.value(option).toLongLong(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("pid"), QStringLiteral("The application's process id."), QStringLiteral("pid")},
        {QStringLiteral("max-depth"), QStringLiteral("Deepest level walked."), QStringLiteral("n")},
        {QStringLiteral("max-nodes"), QStringLiteral("Most objects printed."), QStringLiteral("n")},
        {QStringLiteral("wait-ms"), QStringLiteral("Longest wait for the application."), QStringLiteral("ms")},
    });
    parser.process(app);
    const std::optional<qint64> pid = positive(parser, QStringLiteral("pid"), 0);
    const std::optional<qint64> maxDepth = positive(parser, QStringLiteral("max-depth"), 40);
    const std::optional<qint64> maxNodes = positive(parser, QStringLiteral("max-nodes"), 5000);
    const std::optional<qint64> waitMs = positive(parser, QStringLiteral("wait-ms"), 20'000);
    if (!pid || *pid == 0 || !maxDepth || !maxNodes || !waitMs || *maxDepth > 1000 || *maxNodes > 1'000'000) {
        std::fputs("accessibility-walker: --pid is required; bounds are positive numbers\n", stderr);
        return 2;
    }

    if (atspi_init() > 1) {
        std::fputs("accessibility-walker: the accessibility bus cannot be reached\n", stderr);
        return 1;
    }
    atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);

    // An application registers with the bus once its bridge starts: looked
    // for again, briefly, until it has.
    const QDeadlineTimer deadline(*waitMs);
    GObjectPtr<AtspiAccessible> application(findApplication(*pid));
    while (!application && !deadline.hasExpired()) {
        QThread::msleep(50);
        // The registry's news of new applications, and the desktop's list read afresh.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (const GObjectPtr<AtspiAccessible> desktop{atspi_get_desktop(0)})
            atspi_accessible_clear_cache(desktop.get());
        application.reset(findApplication(*pid));
    }
    if (!application) {
        std::fprintf(stderr, "accessibility-walker: no application with pid %lld on the bus\n", *pid);
        return 1;
    }

    Walker walker(Bounds{int(*maxDepth), int(*maxNodes)});
    const bool whole = walker.walk(application.get());
    std::fflush(stdout);
    if (!whole) {
        std::fputs("accessibility-walker: a bound cut the walk short\n", stderr);
        return 3;
    }
    return 0;
}
