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
// The names of the help and version options that QCommandLineParser adds.
constexpr std::string_view kTextOnlyOptions[] = {"-h",         "--help", "-?",
                                                 "--help-all", "-v",     "--version"};

// The program's own options, which take no value.
constexpr std::string_view kProgramOptions[] = {"--compact", "--workbench"};
// Qt's own options (with one dash or two), taken out of the arguments when the application
// starts: those followed by a value, and those alone.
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

} // namespace

bool asksOnlyForText(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == kEndOfOptions) {
            return false;
        }
        if (isOneOf(argument, kTextOnlyOptions)) {
            return true;
        }
    }
    return false;
}

void refuseUnknownOptions(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == kEndOfOptions) {
            return;
        }
        if (argument.size() < 2 || argument.front() != '-' || isOneOf(argument, kProgramOptions) ||
            isOneOf(argument, kTextOnlyOptions)) {
            continue;
        }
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
        const std::string_view shown = argument.substr(argument.starts_with(kEndOfOptions) ? 2 : 1);
        std::fprintf(stderr, "%s: Unknown option '%.*s'.\nTry '%s --help'.\n", argv[0],
                     static_cast<int>(shown.size()), shown.data(), argv[0]);
        std::exit(kExitUsage);
    }
}

std::optional<QString> sourceFileArgument(const QStringList& arguments) {
    return windowArguments(arguments).file;
}

WindowArguments windowArguments(const QStringList& arguments) {
    QCommandLineParser parser;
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
    const QCommandLineOption compact(
        QStringLiteral("compact"),
        QCoreApplication::translate("morvane", "Shows the classic form alone (remembered)."));
    const QCommandLineOption workbench(
        QStringLiteral("workbench"),
        QCoreApplication::translate("morvane", "Shows the form with the file inspector, more "
                                               "jobs and the status strip (remembered)."));
    parser.addOption(compact);
    parser.addOption(workbench);

#ifdef Q_OS_WIN
    // Qt's own answers would print to a console this GUI program does not have.
    if (!parser.parse(arguments)) {
        answerAndExit(parser.errorText() + QLatin1Char('\n'), kExitUsage);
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
    if (!parser.parse(arguments)) {
        std::fprintf(
            stderr, "%s: %s\nTry '%s --help'.\n", qPrintable(QCoreApplication::applicationName()),
            qPrintable(parser.errorText()), qPrintable(QCoreApplication::applicationName()));
        std::exit(kExitUsage);
    }
    parser.process(arguments);
#endif

    WindowArguments window;
    if (parser.isSet(compact) && parser.isSet(workbench)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                     qPrintable(QCoreApplication::translate(
                         "morvane", "--compact and --workbench exclude each other; see --help.")));
        std::exit(EXIT_FAILURE);
    }
    if (parser.isSet(compact) || parser.isSet(workbench)) {
        window.compact = parser.isSet(compact);
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(
            stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
            qPrintable(QCoreApplication::translate("morvane", "One FILE at most; see --help.")));
        std::exit(kExitUsage);
    }
    if (!files.isEmpty()) {
        window.file = files.constFirst();
    }
    return window;
}
