#include "app/command_line.h"

#ifdef Q_OS_WIN
#include "app/text_answer.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kEndOfOptions = "--";
// A bad command line ends the program with this status, as morvane-cli's usage errors do.
constexpr int kExitUsage = 2;

// Qt's own options (with one dash or two), which the application object takes out of the
// arguments when it is made: those followed by a value, and those alone. Before it exists (to
// refuse a bad command line without a display) they are taken out here the same way.
constexpr std::string_view kQtOptionsWithValue[] = {"platform",        "platformpluginpath",
                                                    "platformtheme",   "plugin",
                                                    "qwindowgeometry", "geometry",
                                                    "qwindowicon",     "icon",
                                                    "qwindowtitle",    "title",
                                                    "display",         "name",
                                                    "session",         "style",
                                                    "stylesheet",      "qmljsdebugger",
                                                    "visual",          "im",
                                                    "inputstyle"};
constexpr std::string_view kQtOptionsAlone[] = {"reverse", "widgetcount", "nograb",
                                                "dograb",  "sync",        "testability"};

bool isOneOf(std::string_view argument, auto&& names) {
    for (std::string_view name : names) {
        if (argument == name) {
            return true;
        }
    }
    return false;
}

// The arguments with Qt's own options taken out, as the application object leaves them.
QStringList withoutQtOptions(int argc, const char* const* argv) {
    QStringList left;
    int i = 0;
    for (; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == kEndOfOptions) {
            break;
        }
        if (i > 0 && argument.size() > 1 && argument.front() == '-') {
            std::string_view name = argument.substr(argument.starts_with(kEndOfOptions) ? 2 : 1);
            const std::size_t equals = name.find('=');
            const bool valueJoined = equals != std::string_view::npos;
            name = name.substr(0, equals);
            if (isOneOf(name, kQtOptionsWithValue)) {
                i += valueJoined ? 0 : 1; // the value follows
                continue;
            }
            if (!valueJoined && isOneOf(name, kQtOptionsAlone)) {
                continue;
            }
        }
        left.append(QString::fromLocal8Bit(argv[i]));
    }
    for (; i < argc; ++i) {
        left.append(QString::fromLocal8Bit(argv[i]));
    }
    return left;
}

// The window's options and its FILE: the one description of its command line, read before the
// application object exists and again after.
void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QCoreApplication::translate(
        "morvane", "Opens the window that makes a changed copy of a binary file: one of seven "
                   "word operations applied to a block of it, the whole image written as "
                   "NAME.XYZ into a directory of your choice."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QCoreApplication::translate("morvane", "The source file to open, as Browse opens one."),
        QStringLiteral("[FILE]"));
    parser.addOption(QCommandLineOption(
        QStringLiteral("compact"),
        QCoreApplication::translate("morvane", "Shows the classic form alone (remembered).")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("workbench"),
        QCoreApplication::translate("morvane", "Shows the form with the file inspector, more "
                                               "jobs and the status strip (remembered).")));
}

bool asksForText(const QCommandLineParser& parser) {
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version"));
}

// What is wrong with the command line (Qt's own options taken out); nothing when it is sound.
std::optional<QString> problemOf(QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.parse(arguments)) {
        return parser.errorText();
    }
    if (asksForText(parser)) {
        return std::nullopt; // answered before anything else is looked at
    }
    if (parser.positionalArguments().size() > 1) {
        return QCoreApplication::translate("morvane", "One FILE at most.");
    }
    if (parser.isSet(QStringLiteral("compact")) && parser.isSet(QStringLiteral("workbench"))) {
        return QCoreApplication::translate("morvane",
                                           "--compact and --workbench exclude each other.");
    }
    return std::nullopt;
}

[[noreturn]] void refuse(const QString& program, const QString& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qPrintable(program), qPrintable(problem),
                 qPrintable(program));
    std::exit(kExitUsage);
}

} // namespace

bool asksOnlyForText(int argc, const char* const* argv) {
    QCommandLineParser parser;
    describeOptions(parser);
    return parser.parse(withoutQtOptions(argc, argv)) && asksForText(parser);
}

void refuseBadCommandLine(int argc, const char* const* argv) {
    QCommandLineParser parser;
    describeOptions(parser);
    if (const std::optional<QString> problem = problemOf(parser, withoutQtOptions(argc, argv))) {
        refuse(QString::fromLocal8Bit(argv[0]), *problem);
    }
}

std::optional<QString> sourceFileArgument(const QStringList& arguments) {
    return windowArguments(arguments).file;
}

WindowArguments windowArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    const std::optional<QString> problem = problemOf(parser, arguments);
#ifdef Q_OS_WIN
    // Qt's own answers would print to a console this GUI program does not have.
    if (problem) {
        answerAndExit(*problem + QLatin1Char('\n'), kExitUsage);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        answerAndExit(QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion() + QLatin1Char('\n'),
                      EXIT_SUCCESS);
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        answerAndExit(parser.helpText(), EXIT_SUCCESS);
    }
#else
    // A bad command line is refused here, with the usage status; process() then answers --help
    // (the program's options, with --help-all for Qt's own too) and --version, and exits.
    if (problem) {
        refuse(QCoreApplication::applicationName(), *problem);
    }
    parser.process(arguments);
#endif

    WindowArguments window;
    if (parser.isSet(QStringLiteral("compact")) || parser.isSet(QStringLiteral("workbench"))) {
        window.compact = parser.isSet(QStringLiteral("compact"));
    }
    if (!parser.positionalArguments().isEmpty()) {
        window.file = parser.positionalArguments().constFirst();
    }
    return window;
}
