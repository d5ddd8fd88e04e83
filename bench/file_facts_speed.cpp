// The file inspector on a large file: how long the inspection takes (hashes, header, guess), and
// the longest the window's event loop waited meanwhile, measured by a timer that should fire
// every millisecond.
//
//   morvane_file_facts_speed FILE [RUNS]
//
// Prints one line per run: "inspect S s, longest event-loop wait MS ms". Run it with
// QT_QPA_PLATFORM=offscreen where there is no display; `taskset -c 0,1` holds it to 2 cores.

#include "app/file_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTickMs = 1;
constexpr int kGiveUpMs = 120000;

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    FileInspector inspector;
    inspector.show();
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(kTickMs);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.elapsed());
            sinceTick.restart();
        });
        bool done = false;
        QObject::connect(&inspector, &FileInspector::inspected, &ticker, [&] { done = true; });
        QElapsedTimer took;
        took.start();
        sinceTick.start();
        ticker.start();
        inspector.inspect(path);
        while (!done && took.elapsed() < kGiveUpMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double seconds = static_cast<double>(took.nsecsElapsed()) / 1e9;
        ticker.stop();
        if (!inspector.inspection()) {
            std::fprintf(stderr, "not inspected: %s\n", qPrintable(inspector.stateValue->text()));
            return 1;
        }
        std::printf("inspect %.3f s, longest event-loop wait %lld ms\n", seconds,
                    static_cast<long long>(longest));
    }
    return 0;
}
