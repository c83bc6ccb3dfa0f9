// A window for the desktop tests: its title, WM_CLASS and widgets come from
// the command line. It prints "ready <window id>..." once every window is
// shown and stays until it is killed. Commands on its standard input, one a
// line, change the main window; each is answered "done" once the X server
// has it:
//   title <text>   retitles it
//   close          destroys it (the process stays)
//
//   --process-name <name>     the name /proc/<pid>/comm gives (15 bytes at most)
//   --title <text>            the window's title
//   --wm-class <inst>,<class> WM_CLASS (instance and class)
//   --desktop-file <id>       _KDE_NET_WM_DESKTOP_FILE, the entry it says it belongs to
//   --gtk-application-id <id> _GTK_APPLICATION_ID
//   --line-edit <text>        a single-line field holding <text>
//   --text-edit <text>        a multi-line field holding <text> ("\n" splits lines)
//   --password <text>         a password field holding <text>
//   --label <text>            a label
//   --painted-line <text>     a line drawn as pixels only (repeatable)
//   --no-accessibility        no accessibility bridge: only pixels hold its text
//   --extra-window <title>    one more window of the same process (repeatable)
//   --popup <w>x<h>+<x>+<y>   a white tooltip window there (override-redirect,
//                             as menus and tooltips are); its id comes last
//   --geometry <w>x<h>+<x>+<y> (else 480x320, or larger to fit its widgets)

#include "PaintedLines.h"
#include "ReadyReporter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWindow>

#include <QSocketNotifier>

#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void defineOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("title"), QStringLiteral("Window title."), QStringLiteral("text")},
        {QStringLiteral("wm-class"), QStringLiteral("WM_CLASS as instance,class."), QStringLiteral("pair")},
        {QStringLiteral("desktop-file"), QStringLiteral("Desktop entry id."), QStringLiteral("id")},
        {QStringLiteral("gtk-application-id"), QStringLiteral("GTK application id."), QStringLiteral("id")},
        {QStringLiteral("line-edit"), QStringLiteral("Single-line field text."), QStringLiteral("text")},
        {QStringLiteral("text-edit"), QStringLiteral("Multi-line field text."), QStringLiteral("text")},
        {QStringLiteral("password"), QStringLiteral("Password field text."), QStringLiteral("text")},
        {QStringLiteral("label"), QStringLiteral("Label text."), QStringLiteral("text")},
        {QStringLiteral("painted-line"), QStringLiteral("Line drawn as pixels."), QStringLiteral("text")},
        {QStringLiteral("no-accessibility"), QStringLiteral("No accessibility bridge.")},
        {QStringLiteral("extra-window"), QStringLiteral("Another window's title."), QStringLiteral("title")},
        {QStringLiteral("geometry"), QStringLiteral("Size and place."), QStringLiteral("WxH+X+Y")},
        {QStringLiteral("process-name"), QStringLiteral("Process name."), QStringLiteral("name")},
        {QStringLiteral("popup"), QStringLiteral("A tooltip window's size and place."), QStringLiteral("WxH+X+Y")},
    });
}

// Settings that must be in place before QApplication reads them.
void prepareEnvironment(const QCommandLineParser &parser)
{
    if (parser.isSet(QStringLiteral("wm-class"))) {
        // Qt takes the WM_CLASS instance from RESOURCE_NAME.
        const QString instance = parser.value(QStringLiteral("wm-class")).section(QLatin1Char(','), 0, 0);
        qputenv("RESOURCE_NAME", instance.toLocal8Bit());
    }
    if (parser.isSet(QStringLiteral("no-accessibility"))) {
        // Without a bus to reach, Qt's bridge never starts.
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qputenv("QT_ACCESSIBILITY", "0");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrin-no-bus");
    }
}

std::unique_ptr<QWidget> makeMainWindow(const QCommandLineParser &parser)
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    if (parser.isSet(QStringLiteral("label")))
        layout->addWidget(new QLabel(parser.value(QStringLiteral("label"))));
    if (parser.isSet(QStringLiteral("line-edit"))) {
        auto *field = new QLineEdit(parser.value(QStringLiteral("line-edit")));
        field->setAccessibleName(QStringLiteral("Line"));
        layout->addWidget(field);
    }
    if (parser.isSet(QStringLiteral("text-edit"))) {
        QString text = parser.value(QStringLiteral("text-edit"));
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        auto *field = new QPlainTextEdit(text);
        field->setAccessibleName(QStringLiteral("Text"));
        layout->addWidget(field);
    }
    if (parser.isSet(QStringLiteral("password"))) {
        auto *field = new QLineEdit(parser.value(QStringLiteral("password")));
        field->setEchoMode(QLineEdit::Password);
        field->setAccessibleName(QStringLiteral("Password"));
        layout->addWidget(field);
    }
    const QStringList painted = parser.values(QStringLiteral("painted-line"));
    if (!painted.isEmpty())
        layout->addWidget(new PaintedLines(painted));
    window->setWindowTitle(parser.value(QStringLiteral("title")));

    static const QRegularExpression geometryPattern(QStringLiteral(R"(^(\d+)x(\d+)\+(-?\d+)\+(-?\d+)$)"));
    const QRegularExpressionMatch geometry = geometryPattern.match(parser.value(QStringLiteral("geometry")));
    if (geometry.hasMatch())
        window->setGeometry(geometry.captured(3).toInt(), geometry.captured(4).toInt(), geometry.captured(1).toInt(),
                            geometry.captured(2).toInt());
    else
        window->resize(window->sizeHint().expandedTo(QSize(480, 320)));
    return window;
}

// Qt sets neither property itself; they are what some toolkits put on their windows.
void setStringProperty(QWidget *window, const QByteArray &name, const QString &value)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t *connection = x11->connection();
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    xcb_intern_atom_reply_t *utf8 = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "UTF8_STRING"), nullptr);
    if (atom && utf8) {
        const QByteArray bytes = value.toUtf8();
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom->atom, utf8->atom, 8,
                            quint32(bytes.size()), bytes.constData());
        xcb_flush(connection);
    }
    std::free(atom);
    std::free(utf8);
}

// Waits until the X server has handled everything sent so far.
void syncWithServer()
{
    if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t *connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
}

// Applies the commands read from standard input to the main window.
class CommandReader : public QObject
{
public:
    explicit CommandReader(std::unique_ptr<QWidget> &window)
        : m_window(window)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readCommands(); });
    }

private:
    void readCommands()
    {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            m_notifier.setEnabled(false);
            return;
        }
        m_pending.append(chunk, got);
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            apply(line);
        }
    }

    void apply(const QString &line)
    {
        if (line.startsWith(QLatin1String("title ")) && m_window)
            retitle(line.mid(6));
        else if (line == QLatin1String("close"))
            m_window.reset();
        syncWithServer();
        std::printf("done %s\n", qPrintable(line.section(QLatin1Char(' '), 0, 0)));
        std::fflush(stdout);
    }

    void retitle(const QString &title)
    {
        m_window->setWindowTitle(title);
        if (!title.isEmpty())
            return;
        // Qt shows the program's name for an empty title; a window may have none.
        setStringProperty(m_window.get(), "_NET_WM_NAME", title);
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(m_window->winId()),
                                XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
            xcb_flush(x11->connection());
        }
    }

    std::unique_ptr<QWidget> &m_window;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    defineOptions(parser);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }
    prepareEnvironment(parser);
    if (parser.isSet(QStringLiteral("process-name")))
        prctl(PR_SET_NAME, parser.value(QStringLiteral("process-name")).toLocal8Bit().constData(), 0, 0, 0);

    QApplication app(argc, argv);
    if (parser.isSet(QStringLiteral("wm-class")))
        QApplication::setApplicationName(parser.value(QStringLiteral("wm-class")).section(QLatin1Char(','), 1));

    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(makeMainWindow(parser));
    for (const QString &title : parser.values(QStringLiteral("extra-window"))) {
        auto extra = std::make_unique<QWidget>();
        extra->setWindowTitle(title);
        extra->resize(320, 200);
        windows.push_back(std::move(extra));
    }

    if (parser.isSet(QStringLiteral("popup"))) {
        static const QRegularExpression geometryPattern(QStringLiteral(R"(^(\d+)x(\d+)\+(-?\d+)\+(-?\d+)$)"));
        const QRegularExpressionMatch geometry = geometryPattern.match(parser.value(QStringLiteral("popup")));
        auto popup = std::make_unique<QWidget>(nullptr, Qt::ToolTip);
        QPalette palette = popup->palette();
        palette.setColor(QPalette::Window, Qt::white);
        popup->setPalette(palette);
        popup->setAutoFillBackground(true);
        if (geometry.hasMatch())
            popup->setGeometry(geometry.captured(3).toInt(), geometry.captured(4).toInt(), geometry.captured(1).toInt(),
                               geometry.captured(2).toInt());
        windows.push_back(std::move(popup));
    }

    QList<QWidget *> shown;
    for (const auto &window : windows) {
        // Before the window is mapped, so that whoever sees it sees them.
        if (parser.isSet(QStringLiteral("desktop-file")))
            setStringProperty(window.get(), "_KDE_NET_WM_DESKTOP_FILE", parser.value(QStringLiteral("desktop-file")));
        if (parser.isSet(QStringLiteral("gtk-application-id")))
            setStringProperty(window.get(), "_GTK_APPLICATION_ID", parser.value(QStringLiteral("gtk-application-id")));
        window->show();
        shown << window.get();
    }
    const ReadyReporter reporter(shown);
    const CommandReader commands(windows.front());
    return app.exec();
}
