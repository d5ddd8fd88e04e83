// Opening a file the desktop way: `morvane FILE`, a file dropped on the window, and the
// program's --version and --help.

#include "app/command_line.h"
#include "app/form1.h"
#include "app/labeled_edit.h"
#include "app/xi_button.h"
#include "form_test_support.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <memory>
#include <utility>

namespace {

constexpr int kProcessTimeoutMs = 30000;

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the window program with `arguments` where no display is to be had, nor a runtime
// directory (as for root, or over ssh); `extra` holds NAME=VALUE settings added on top.
Finished runWithoutDisplay(const QStringList& arguments, const QStringList& extra = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    for (const QString& setting : extra) {
        environment.insert(setting.section(QLatin1Char('='), 0, 0),
                           setting.section(QLatin1Char('='), 1));
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MORVANE_APP_PATH), arguments);
    if (!process.waitForFinished(kProcessTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// The state Browse leaves after taking `path` of `digits` bytes (in hex).
void verifyTaken(const TForm1& form, const QString& path, const QString& digits) {
    QCOMPARE(form.iPath->text(), path);
    QCOMPARE(form.iEnd->text(), digits);
    QCOMPARE(form.iEnd->hint(), "File size: " + digits + "(hex)");
    QVERIFY(form.iStart->isEnabled());
    QVERIFY(form.iBlock->isEnabled());
}

std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

} // namespace

class OpenFileTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    // Only the answer: no note of Qt's on the missing runtime directory.
    // Short options combine (-hv), as morvane-cli's do; the version then comes first, and Qt's
    // own options around them are Qt's.
    void versionIsPrintedWithoutAWindow() {
        for (const QStringList& arguments :
             {QStringList{"--version"}, QStringList{"-v"}, QStringList{"-hv"}, QStringList{"-vh"},
              QStringList{"-reverse", "-hv", "-style", "fusion"}}) {
            const Finished run = runWithoutDisplay(arguments);
            QVERIFY2(run.exitCode == 0, qPrintable(arguments.join(' ') + ": " + run.err));
            QCOMPARE(run.out, QStringLiteral("morvane 1.2.0\n"));
            QCOMPARE(run.err, QString());
        }
    }

    // No display to be had (none named, one that does not answer, a platform that is not
    // there): one line that says what is needed and how to run under a virtual display, exit 1.
    void withoutADisplayTheWindowSaysWhatItNeeds() {
        for (const QStringList& extra :
             {QStringList{}, QStringList{"DISPLAY=:987"}, QStringList{"QT_QPA_PLATFORM=wayland"}}) {
            const Finished run = runWithoutDisplay({}, extra);
            const QString where = extra.join(' ') + ": " + run.err;
            QVERIFY2(run.exitCode == 1, qPrintable(where));
            QVERIFY2(run.err.startsWith(QStringLiteral("morvane: cannot open a display;")),
                     qPrintable(where));
            QVERIFY2(run.err.contains(QStringLiteral("X11 or Wayland")), qPrintable(where));
            QVERIFY2(run.err.contains(QStringLiteral("xvfb-run morvane")), qPrintable(where));
            QVERIFY2(run.err.count(QLatin1Char('\n')) == 1 && run.err.endsWith(QLatin1Char('\n')),
                     qPrintable(where));
        }
    }

    // --help lists the program's options and offers --help-all for Qt's own; both name the
    // program, not the path it was started by.
    void helpListsFileAndTheOptions() {
        const Finished run = runWithoutDisplay({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("Usage: morvane [options] [FILE]"));
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("Opens the window that makes")),
                 qPrintable(run.out));
        for (const char* listed : {"FILE ", "--version", "--help", "--help-all"}) {
            QVERIFY2(run.out.contains(QString::fromLatin1(listed)), listed);
        }
        QVERIFY2(!run.out.contains(QStringLiteral("--platform")), qPrintable(run.out));

        const Finished all = runWithoutDisplay({QStringLiteral("--help-all")});
        QCOMPARE(all.exitCode, 0);
        QCOMPARE(all.out.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Usage: morvane [options] [FILE]"));
        for (const char* listed : {"--platform", "--qwindowgeometry"}) {
            QVERIFY2(all.out.contains(QString::fromLatin1(listed)), listed);
        }
    }

    void usageErrorsEndTheProgram() {
        // Qt's own options are taken out first, so the offscreen platform serves here.
        for (const QStringList& arguments :
             {QStringList{"-platform", "offscreen", "--no-such-option"},
              QStringList{"-platform", "offscreen", "one", "two"}}) {
            const Finished run = runWithoutDisplay(arguments);
            // The usage status, as morvane-cli's.
            QVERIFY2(run.exitCode == 2, qPrintable(arguments.join(' ')));
            QVERIFY2(!run.err.isEmpty(), qPrintable(arguments.join(' ')));
        }
    }

    // Without any display a bad command line is still a usage error, while the options the
    // program and Qt take go on to look for the display.
    void optionsAreCheckedBeforeTheDisplay() {
        const QString unknown = QStringLiteral("morvane: Unknown option");
        const std::pair<QStringList, QString> refused[] = {
            {{"--bogus"}, unknown},
            {{"-x"}, unknown},
            {{"-hx"}, unknown},
            {{"--style", "fusion", "--bogus"}, unknown},
            {{"FILE", "--compact=yes"}, QStringLiteral("morvane: Unexpected value after")},
            {{"one", "two"}, QStringLiteral("morvane: One FILE at most.")},
            {{"--compact", "--workbench"},
             QStringLiteral("morvane: --compact and --workbench exclude each other.")},
        };
        for (const auto& [arguments, message] : refused) {
            const Finished run = runWithoutDisplay(arguments);
            QVERIFY2(run.exitCode == 2, qPrintable(arguments.join(' ') + ": " + run.err));
            QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
            QVERIFY2(run.err.endsWith(QStringLiteral("Try 'morvane --help'.\n")),
                     qPrintable(run.err));
        }
        for (const QStringList& arguments :
             {QStringList{"--compact"}, QStringList{"--workbench", "-style=fusion", "FILE"},
              QStringList{"-platform", "xcb", "--reverse"}, QStringList{"--", "--bogus"},
              QStringList{"-reverse", "--style", "fusion", "FILE"}}) {
            const Finished run = runWithoutDisplay(arguments);
            QVERIFY2(run.exitCode == 1, qPrintable(arguments.join(' ') + ": " + run.err));
            QVERIFY2(run.err.startsWith(QStringLiteral("morvane: cannot open a display;")),
                     qPrintable(run.err));
        }
    }

    void theFileArgumentIsFound() {
        QCOMPARE(sourceFileArgument({"morvane"}), std::nullopt);
        QCOMPARE(sourceFileArgument({"morvane", "rom.bin"}), QStringLiteral("rom.bin"));
        QCOMPARE(sourceFileArgument({"morvane", "--", "-rom.bin"}), QStringLiteral("-rom.bin"));
        const char* version[] = {"morvane", "x", "--", "--version"};
        QVERIFY(!asksOnlyForText(4, version));
        const char* help[] = {"morvane", "-h"};
        QVERIFY(asksOnlyForText(2, help));
        const char* combined[] = {"morvane", "-style", "fusion", "-vh"};
        QVERIFY(asksOnlyForText(4, combined));
        // A value of Qt's option is not the program's.
        const char* title[] = {"morvane", "-qwindowtitle", "-h", "rom.bin"};
        QVERIFY(!asksOnlyForText(4, title));
    }

    // `morvane FILE`: the file is taken as Browse takes the one chosen in its dialog, a relative
    // name from the working directory.
    void aFileOnTheCommandLineIsTakenAsBrowseTakesIt() {
        makeFile(dir.filePath("rom.bin"), 4098);
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const auto warning = closeNextBox();
        form->openFile(QStringLiteral("rom.bin"));
        QDir::setCurrent(saved);
        verifyTaken(*form, dir.filePath("rom.bin"), QStringLiteral("1002"));
        QVERIFY(warning->shown);
        QCOMPARE(warning->text, QStringLiteral("The file size is not a multiple of 4!"));

        // A missing file is shown and measured as Browse measures a missing name: the size
        // read last stays, and with it End, the hint and the warning.
        const auto again = closeNextBox();
        form->openFile(dir.filePath("missing.bin"));
        verifyTaken(*form, dir.filePath("missing.bin"), QStringLiteral("1002"));
        QVERIFY(again->shown);
    }

    // A drop of files from a file manager takes the first local file as Browse would.
    void aDroppedFileIsTaken() {
        makeFile(dir.filePath("a.bin"), 8);
        makeFile(dir.filePath("b.bin"), 16);
        const auto data = urls({QUrl(QStringLiteral("https://example.org/c.bin")),
                                QUrl::fromLocalFile(dir.filePath("a.bin")),
                                QUrl::fromLocalFile(dir.filePath("b.bin"))});
        QVERIFY(drop(data.get()));
        QTRY_COMPARE(form->iPath->text(), dir.filePath("a.bin"));
        verifyTaken(*form, dir.filePath("a.bin"), QStringLiteral("8"));
    }

    void aDropOfNoFileDoesNothing() {
        auto text = std::make_unique<QMimeData>();
        text->setText(QStringLiteral("/etc/hostname"));
        const auto web = urls({QUrl(QStringLiteral("https://example.org/rom.bin"))});
        for (const QMimeData* data : {static_cast<const QMimeData*>(text.get()),
                                      static_cast<const QMimeData*>(web.get())}) {
            QVERIFY(!drop(data));
            QApplication::processEvents();
            QCOMPARE(form->iPath->text(), QString());
            QCOMPARE(form->iEnd->text(), QStringLiteral("-"));
            QVERIFY(!form->iStart->isEnabled());
        }
    }

  private:
    static void makeFile(const QString& path, qint64 size) {
        writeBytes(path, QByteArray(size, 0));
    }

    // Drags `data` over the path field and drops it there, delivered as the window system
    // delivers a drag: to the nearest widget under the point that takes drops. Returns whether
    // the drop was accepted.
    bool drop(const QMimeData* data) {
        const QPoint point = form->iPath->mapTo(form.get(), form->iPath->rect().center());
        QWidget* target = form->childAt(point);
        while (target != nullptr && !target->acceptDrops()) {
            target = target->parentWidget();
        }
        if (target != form.get()) {
            return false;
        }
        QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent dropped(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    FormFixture fixture;
    std::unique_ptr<TForm1>& form = fixture.form;
    QDir& dir = fixture.dir;
};

QTEST_MAIN(OpenFileTest)
#include "tst_open_file.moc"
