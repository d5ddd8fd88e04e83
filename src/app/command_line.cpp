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
// The names of the help and version options that QCommandLineParser adds.
constexpr std::string_view kTextOnlyOptions[] = {"-h",         "--help", "-?",
                                                 "--help-all", "-v",     "--version"};
constexpr std::string_view kShortHelpOptions[] = {"-h", "--help", "-?"};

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

std::optional<QString> sourceFileArgument(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "morvane", "Makes a changed copy of a binary file: applies one of seven word operations "
                   "to a block of it and writes the whole image as NAME.XYZ into a directory "
                   "of your choice."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QCoreApplication::translate("morvane", "The source file to open, as Browse opens one."),
        QStringLiteral("[FILE]"));

    // Plain --help lists Qt's own options too (QCommandLineParser keeps them for --help-all).
    QStringList asked = arguments;
    for (qsizetype i = 1; i < asked.size() && asked[i] != QLatin1String(kEndOfOptions); ++i) {
        if (isOneOf(asked[i].toStdString(), kShortHelpOptions)) {
            asked[i] = QStringLiteral("--help-all");
        }
    }
#ifdef Q_OS_WIN
    // Qt's own answers would print to a console this GUI program does not have.
    if (!parser.parse(asked)) {
        answerAndExit(parser.errorText() + QLatin1Char('\n'), EXIT_FAILURE);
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
    parser.process(asked); // answers help, version and usage errors itself, and exits
#endif

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(
            stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
            qPrintable(QCoreApplication::translate("morvane", "One FILE at most; see --help.")));
        std::exit(EXIT_FAILURE);
    }
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.constFirst();
}
