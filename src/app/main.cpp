#include "app/app_look.h"
#include "app/command_line.h"
#include "app/workbench.h"
#ifndef Q_OS_WIN
#include "app/start_up_messages.h"
#endif
#include "io/platform.h"
#include "morvane_version.h"

#include <QApplication>
#include <QSettings>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgramName = "morvane";

} // namespace

int main(int argc, char** argv) {
    // A termination signal (or Ctrl-C, a closed console on Windows) removes the hidden
    // temporary a result may be waiting in before the program ends.
    morvane::platform::removeTemporariesOnTermination();
#ifdef SIGXFSZ
    // A file-size limit must end a save with "Disk full", not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Qt's help and messages name the program by its first argument, which is the path it was
    // started by; they name it "morvane" whatever that path.
    std::string programName = kProgramName;
    std::vector<char*> arguments{programName.data()};
    arguments.insert(arguments.end(), argv + std::min(argc, 1), argv + argc);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr); // argv[argc], as the system passes it
#ifndef Q_OS_WIN
    // A bad command line is a usage error whether or not a display is to be had.
    refuseBadCommandLine(count, arguments.data());
#endif
#ifndef Q_OS_WIN
    // Text needs no display. (Windows always has its one platform, and answers in a box there.)
    const bool textOnly = asksOnlyForText(argc, argv);
    if (textOnly) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        keepOnlyAnswers();
    }
#endif
#ifdef Q_OS_WIN
    QApplication application(count, arguments.data());
#else
    std::optional<DisplayNeeded> displayNeeded;
    if (!textOnly) {
        displayNeeded.emplace();
    }
    QApplication application(count, arguments.data());
    displayNeeded.reset();
#endif
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QApplication::setApplicationVersion(QString::fromUtf8(
        morvane::kVersion.data(), static_cast<qsizetype>(morvane::kVersion.size())));
    // Lets Wayland compositors match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.morvane.Morvane"));
    // Every window of the program, dialogs included, shows the application's icon.
    QApplication::setWindowIcon(applicationIcon());
    const WindowArguments asked = windowArguments(QApplication::arguments());

    // The window's mode and size, remembered per user (the registry on Windows).
    QSettings settings(QStringLiteral("Morvane"), QStringLiteral("morvane"));
    if (asked.compact) {
        settings.setValue(QStringLiteral("window/compact"), *asked.compact);
    }
    Workbench window(&settings);
    window.show();
    if (asked.file) {
        window.openFile(*asked.file);
    }
    return QApplication::exec();
}
