#include "app/start_up_messages.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kPlatformCategories = "qt.qpa";
constexpr const char* kNoDisplay =
    "morvane: cannot open a display; the window needs one (X11 or Wayland): start it from a "
    "desktop session, or without one under a virtual X server: xvfb-run morvane [FILE]\n";

// Qt's default output of a message: its formatted text on stderr.
void printAsQtDoes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void dropAllButFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        printAsQtDoes(type, context, message);
    }
}

void endWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        // The one fatal message while the application object is made: no platform could start.
        std::fputs(kNoDisplay, stderr);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    const std::string_view category = context.category != nullptr ? context.category : "";
    if (category.starts_with(kPlatformCategories)) {
        return;
    }
    printAsQtDoes(type, context, message);
}

} // namespace

void keepOnlyAnswers() {
    qInstallMessageHandler(dropAllButFatal);
}

DisplayNeeded::DisplayNeeded() : previous_(qInstallMessageHandler(endWithoutDisplay)) {}

DisplayNeeded::~DisplayNeeded() {
    qInstallMessageHandler(previous_);
}
