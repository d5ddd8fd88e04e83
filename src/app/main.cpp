#include "app/form1.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
    // A file-size limit must end a save with "Disk full", not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    // Lets Wayland compositors match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.morvane.Morvane"));
    TForm1 form1;
    form1.show();
    return QApplication::exec();
}
