#include <malloc.h>
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QObject>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/WindowRegistry.h"
#include "platform/Display.h"
#include "platform/Platform.h"
#include "toolkit/ProgramIcon.h"
#include "toolkit/Style.h"

namespace {

// The toolkit's own options and whether each takes a value. A session manager restarts the
// program with some of them (-session, -name, -display), so they are accepted and left for
// the toolkit, which takes them out of the arguments itself.
struct ToolkitOption {
    const char* name;
    bool value;
};
// clang-format off
constexpr ToolkitOption kToolkitOptions[] = {
    // QGuiApplication's
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true}, {"qwindowtitle", true}, {"title", true},
    {"qwindowicon", true}, {"icon", true}, {"reverse", false}, {"session", true},
    {"testability", false}, {"qmljsdebugger", true},
    // QApplication's
    {"style", true}, {"stylesheet", true}, {"widgetcount", false}, {"qdevel", false},
    {"qdebug", false},
    // the X11 platform's
    {"display", true}, {"name", true}, {"visual", true}, {"nograb", false}, {"dograb", false},
};
// clang-format on

// The toolkit turns the session manager's word that the session ends into a quit, which it
// carries out only if every window agrees to close; the program's windows refuse every close,
// as they have no control menu to close them by. A session ending is not the user closing a
// window: the program ends as its own exit command ends it, at once, so the session manager
// is not kept waiting.
class SessionEnd final : public QObject {
public:
    explicit SessionEnd(WindowRegistry& registry) : registry_(registry) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
        registry_.endProgram();
        return true;
    }

private:
    WindowRegistry& registry_;
};

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// The exit status when the command line ends the program before it shows anything; else
// the toolkit options that choose the window system.
std::optional<int> readCommandLine(display::Options& chosen) {
    QCommandLineParser parser;
    // One dash and a word is one option, as the toolkit spells its own (-session).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("A gauge strip for free memory and processor, with a clock and alarms.\n"
                       "Also takes the Qt toolkit's own options, such as -platform, -display "
                       "and -session."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    for (const ToolkitOption& own : kToolkitOptions) {
        QCommandLineOption option(QString::fromLatin1(own.name));
        if (own.value) option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const QString seeHelp = QStringLiteral(" See 'vornell --help'.\n");
    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, QStringLiteral("vornell: ") + parser.errorText() + seeHelp);
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("vornell: Unexpected argument '%1'.")
                              .arg(parser.positionalArguments().constFirst()) +
                          seeHelp);
        return 2;
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        QString text = parser.helpText() + QStringLiteral("\nQt options, passed to the toolkit:\n");
        for (const ToolkitOption& own : kToolkitOptions)
            text += QStringLiteral("  -%1%2\n")
                        .arg(QLatin1String(own.name),
                             own.value ? QStringLiteral(" <value>") : QString());
        print(stdout, text);
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    chosen = {parser.value(QStringLiteral("platform")),
              parser.value(QStringLiteral("platformpluginpath")),
              parser.value(QStringLiteral("display"))};
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Large blocks (a window's image) always go back to the system when freed. Otherwise the C
    // library, once the first such block is freed, serves later ones from the heap and keeps
    // their pages: each window opened anew would leave the resident size a step higher.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // A shared-memory upload makes the toolkit wait for the server before it paints again: an
    // X round trip, and two more wake-ups, for every changed gauge. The windows are small
    // enough to send their pixels over the connection.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");

    QCoreApplication::setApplicationName(QStringLiteral("Vornell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORNELL_VERSION));
    QString platform;
    {
        // Without a display: --help and --version need none, and the toolkit would abort
        // where none can be reached.
        const QCoreApplication commandLine(argc, argv);
        display::Options chosen;
        if (const std::optional<int> status = readCommandLine(chosen)) return *status;
        // The framed windows go through XWayland where there is one, unless the user chose.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            if (const QByteArray path = display::defaultPlatform(chosen); !path.isEmpty())
                qputenv("QT_QPA_PLATFORM", path);
        if (const QString problem = display::problem(chosen, &platform); !problem.isEmpty()) {
            print(stderr, QStringLiteral("vornell: ") + problem + QLatin1Char('\n'));
            return 1;
        }
    }
    display::prepare(platform);
    if (const QString problem = display::screenProblem(platform, argc, argv); !problem.isEmpty()) {
        print(stderr, QStringLiteral("vornell: ") + problem + QLatin1Char('\n'));
        return 1;
    }

    platform::beforeToolkit();
    // The panel's menu bar is the window's own: no desktop's global menu is asked for it over
    // the session bus, which would hold up the panel's first showing on a bus that is slow.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(argc, argv);
    // Every window is placed on the primary screen.
    if (QGuiApplication::primaryScreen() == nullptr) {
        print(stderr, QStringLiteral("vornell: cannot show a window: no screen\n"));
        return 1;
    }
    QApplication::setDesktopFileName(QStringLiteral(VORNELL_APP_ID));
    QApplication::setWindowIcon(programIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(style::sans(8.25));

    const std::unique_ptr<platform::Provider> provider = platform::makeServices();
    WindowRegistry registry(provider->services());
    SessionEnd sessionEnd(registry);
    app.installEventFilter(&sessionEnd);
    registry.startUp();
    return QApplication::exec();
}
