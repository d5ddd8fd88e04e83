// The Batch page: several files dropped go to it; any job over them into one folder, existing
// results skipped or replaced after a question, a table of results, and a report whose JSON
// lines are morvane-cli --json's for the same batch; a cancel leaves only whole results.

#include "app/batch_page.h"
#include "app/checksums_page.h"
#include "app/chips_page.h"
#include "app/compare_page.h"
#include "app/file_panel.h"
#include "app/form1.h"
#include "app/identify_page.h"
#include "app/labeled_edit.h"
#include "app/more_jobs.h"
#include "app/patch_page.h"
#include "app/workbench.h"
#include "app/xi_panel.h"
#include "form_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <array>
#include <functional>

namespace {

constexpr int kWaitMs = 60000;

// morvane-cli's standard output; empty when it failed.
QByteArray cli(const QStringList& arguments, bool mayFail = false) {
    QProcess process;
    process.start(QStringLiteral(MORVANE_CLI_PATH), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        (process.exitCode() != 0 && !mayFail)) {
        qWarning("%s", process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

QByteArray pattern(int bytes, int seed) {
    QByteArray data;
    for (int k = 0; k < bytes; ++k) {
        data.append(static_cast<char>((k * (37 + seed) + (k >> 8) * 11 + seed) & 0xFF));
    }
    return data;
}

QStringList lines(const QByteArray& text) {
    QStringList list = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return list;
}

QStringList reportOf(const BatchPage& batch) {
    QStringList list;
    for (const std::string& line : batch.reportLines()) {
        list << QString::fromStdString(line);
    }
    return list;
}

} // namespace

class BatchTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        dir.setPath(temp->path());
        bench = std::make_unique<Workbench>();
        bench->show();
        QVERIFY(QTest::qWaitForWindowExposed(bench.get()));
        files = QStringList{dir.filePath(QStringLiteral("a.bin")),
                            dir.filePath(QStringLiteral("b.rom")),
                            dir.filePath(QStringLiteral("c.hex"))};
        writeBytes(files[0], pattern(0x2000, 1));
        writeBytes(files[1], pattern(0x1000, 2));
        QVERIFY(!cli({QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("ihex"),
                      QStringLiteral("--base"), QStringLiteral("1000"), files[0],
                      QStringLiteral("-o"), files[2], QStringLiteral("--json")})
                     .isEmpty());
        out = dir.filePath(QStringLiteral("out"));
    }
    void cleanup() {
        bench.reset();
        temp.reset();
    }

    // Several files dropped on the window, on the form or beside it, go to the Batch page, not
    // to the inspector.
    void severalDroppedFilesGoToTheBatch() {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : files) {
            urls << QUrl::fromLocalFile(f);
        }
        data.setUrls(urls);
        BatchPage& batch = *bench->moreJobs()->batch();
        const QWidget* places[] = {bench->form()->iPath, bench->inspector()};
        for (const QWidget* place : places) {
            QVERIFY(drop(place->mapTo(bench.get(), place->rect().center()), &data));
            QCOMPARE(batch.files(), files);
            QCOMPARE(bench->moreJobs()->tabs->currentWidget(), &batch);
            QTest::qWait(0);
            QVERIFY(bench->form()->iPath->text().isEmpty());
            batch.clearButton->click();
        }
    }

    // The classic page's job (Swap, Word) on two binaries and a record file: the results and
    // the report are morvane-cli's; run again with "skip existing", every result is skipped,
    // as -n reports it.
    void classicJobAndSkipGiveTheCommandLinesReport() {
        BatchPage& batch = *bench->moreJobs()->showBatch();
        batch.addFiles(files);
        bench->form()->iPages->setCurrentIndex(1); // Swap, Word mode
        batch.jobChoice->setCurrentIndex(0);
        batch.outDir->setText(out);
        batch.skipExisting->setChecked(false);
        QVERIFY(runBatch(batch));
        QCOMPARE(batch.results->rowCount(), 3);
        QCOMPARE(batch.results->item(0, 1)->text(), QStringLiteral("written"));
        const QStringList window = reportOf(batch);
        const QString saved = dir.filePath(QStringLiteral("report.jsonl"));
        QCOMPARE(batch.saveReport(saved), QString());
        QCOMPARE(lines(readBytes(saved)), window);

        // The same batch by morvane-cli, into the same folder once the window's are moved away.
        QVERIFY(QDir().rename(out, out + QStringLiteral(".window")));
        const QStringList byCli =
            lines(cli(QStringList{QStringLiteral("swap"), QStringLiteral("--word"),
                                  QStringLiteral("--json"), QStringLiteral("--out"), out} +
                      files));
        QCOMPARE(window, byCli);
        for (const QString& name : QDir(out).entryList(QDir::Files)) {
            QCOMPARE(readBytes(out + QStringLiteral(".window/") + name),
                     readBytes(out + QLatin1Char('/') + name));
        }
        QCOMPARE(QDir(out + QStringLiteral(".window")).entryList(QDir::Files | QDir::Hidden),
                 QDir(out).entryList(QDir::Files | QDir::Hidden));

        batch.skipExisting->setChecked(true);
        QVERIFY(runBatch(batch));
        QCOMPARE(batch.results->item(2, 1)->text(), QStringLiteral("skipped (exists)"));
        QCOMPARE(reportOf(batch),
                 lines(cli(QStringList{QStringLiteral("swap"), QStringLiteral("--word"),
                                       QStringLiteral("-n"), QStringLiteral("--json"),
                                       QStringLiteral("--out"), out} +
                           files)));
    }

    // A page's job with several results (split), a report-only job (sum) and a file that is
    // missing: the lines are morvane-cli's (a failure's words are the window's own).
    void pageJobsGiveTheCommandLinesReport() {
        BatchPage& batch = *bench->moreJobs()->showBatch();
        const QString missing = dir.filePath(QStringLiteral("missing.bin"));
        batch.addFiles(files + QStringList{missing});
        batch.outDir->setText(out);
        const int chips = batch.jobChoice->findText(QStringLiteral("The Chips page, as set"));
        const int sums = batch.jobChoice->findText(QStringLiteral("The Checksums page, as set"));
        QVERIFY(chips > 0 && sums > 0);

        batch.jobChoice->setCurrentIndex(chips);
        QVERIFY(runBatch(batch));
        QCOMPARE(batch.results->rowCount(), 8);
        QStringList window = reportOf(batch);
        QVERIFY(QDir().rename(out, out + QStringLiteral(".window")));
        QStringList byCli = lines(cli(QStringList{QStringLiteral("split"), QStringLiteral("--json"),
                                                  QStringLiteral("--out"), out} +
                                          files + QStringList{missing},
                                      true));
        QCOMPARE(window.size(), byCli.size());
        for (qsizetype k = 0; k < window.size(); ++k) {
            if (k < 6) {
                QCOMPARE(window[k], byCli[k]);
                continue;
            }
            // The failures: the same fields and values, but the words of the error.
            auto failedWindow = nlohmann::ordered_json::parse(window[k].toStdString());
            auto failedCli = nlohmann::ordered_json::parse(byCli[k].toStdString());
            QCOMPARE(QString::fromStdString(failedWindow["status"]), QStringLiteral("failed"));
            failedWindow.erase("error");
            failedCli.erase("error");
            QCOMPARE(QString::fromStdString(failedWindow.dump()),
                     QString::fromStdString(failedCli.dump()));
        }

        auto* sumsPage = qobject_cast<ChecksumsPage*>(bench->moreJobs()->slot("checksums")->page);
        sumsPage->algorithms->item(0)->setCheckState(Qt::Checked);
        batch.jobChoice->setCurrentIndex(sums);
        QVERIFY(runBatch(batch));
        window = reportOf(batch);
        window.removeLast();
        QString algorithms;
        for (int k = 0; k < sumsPage->algorithms->count(); ++k) {
            if (sumsPage->algorithms->item(k)->checkState() == Qt::Checked) {
                algorithms += (algorithms.isEmpty() ? QString() : QStringLiteral(",")) +
                              sumsPage->algorithms->item(k)->text();
            }
        }
        byCli = lines(cli(QStringList{QStringLiteral("sum"), QStringLiteral("--algo"), algorithms,
                                      QStringLiteral("--json")} +
                          files));
        QCOMPARE(window, byCli);
        QCOMPARE(batch.results->item(0, 1)->text(), QStringLiteral("done"));
    }

    // The Byte order page on a swapped image: the guess's verdict, its part and its candidates
    // with their commands, and the result, as morvane-cli guess --apply reports them.
    void guessGivesTheCommandLinesReport() {
        const QString swapped = dir.filePath(QStringLiteral("game.bin"));
        writeBytes(swapped, swappedGenesis());
        BatchPage& batch = *bench->moreJobs()->showBatch();
        batch.addFiles({swapped});
        batch.outDir->setText(out);
        const int guess = batch.jobChoice->findText(QStringLiteral("The Byte order page, as set"));
        QVERIFY(guess > 0);
        batch.jobChoice->setCurrentIndex(guess);
        QVERIFY(runBatch(batch));
        const QStringList window = reportOf(batch);
        QCOMPARE(window.size(), 1);
        QCOMPARE(QString::fromStdString(nlohmann::ordered_json::parse(window[0].toStdString())
                                            .value("status", std::string())),
                 QStringLiteral("written"));
        QVERIFY(QDir().rename(out, out + QStringLiteral(".window")));
        QCOMPARE(window,
                 lines(cli({QStringLiteral("guess"), QStringLiteral("--apply"),
                            QStringLiteral("--json"), QStringLiteral("--out"), out, swapped})));
    }

    void jobsOfTwoFilesGiveTheCommandLinesReport_data() {
        QTest::addColumn<int>("row");
        for (std::size_t k = 0; k < cases().size(); ++k) {
            QTest::newRow(cases()[k].name) << static_cast<int>(k);
        }
    }

    // Compare and verify weigh the good image against each file, identify looks each up in the
    // DATs (and chips no DAT knows alone together, last), a patch is applied to each: the table
    // shows each file's finding or result, and the report is morvane-cli's (a failure's words
    // are the window's own).
    void jobsOfTwoFilesGiveTheCommandLinesReport() {
        QFETCH(int, row);
        const BatchCase& c = cases()[static_cast<std::size_t>(row)];
        const QString good = files[0];
        QByteArray changed = readBytes(good);
        changed.replace(0x100, 5, "HELLO");
        writeBytes(dir.filePath(QStringLiteral("new.bin")), changed);
        const QString patch = dir.filePath(QStringLiteral("fix.bps"));
        QVERIFY(!cli({QStringLiteral("patch"), QStringLiteral("create"), good,
                      dir.filePath(QStringLiteral("new.bin")), QStringLiteral("-o"), patch})
                     .isEmpty());
        const QString dat = dir.filePath(QStringLiteral("test.dat"));
        writeTestDat(dat, QStringLiteral("game.bin"), readBytes(good));

        // The chips case: the good image's two chips, given odd first.
        QStringList listed = files;
        if (c.chips) {
            QVERIFY(!cli({QStringLiteral("split"), QStringLiteral("--json"), good}).isEmpty());
            listed = QStringList{good + QStringLiteral(".odd"), good + QStringLiteral(".even")};
        }

        BatchPage& batch = *bench->moreJobs()->showBatch();
        batch.addFiles(listed);
        batch.outDir->setText(out);
        batch.goodImage->setText(good);
        batch.skipExisting->setChecked(false);
        JobPage* page = bench->moreJobs()->slot(c.key)->page;
        c.setUp(page, {patch, dat});
        batch.jobChoice->setCurrentIndex(batch.jobChoice->findText(
            QStringLiteral("The %1 page, as set")
                .arg(QString::fromLatin1(bench->moreJobs()->slot(c.key)->row->caption))));
        QVERIFY(runBatch(batch));
        QCOMPARE(batch.results->rowCount(), static_cast<int>(c.findings.size()));
        for (int k = 0; k < batch.results->rowCount(); ++k) {
            const QString shown = batch.results->item(k, 2)->text();
            QVERIFY2(QRegularExpression(QString::fromLatin1(c.findings[k])).match(shown).hasMatch(),
                     qPrintable(QStringLiteral("%1: %2 %3")
                                    .arg(batch.results->item(k, 0)->text(),
                                         batch.results->item(k, 1)->text(), shown)));
        }
        if (c.chips) {
            QCOMPARE(batch.results->item(2, 0)->text(), QDir::toNativeSeparators(listed[1]) +
                                                            QStringLiteral(" + ") +
                                                            QDir::toNativeSeparators(listed[0]));
        }
        const QStringList window = reportOf(batch);
        QVERIFY(!QDir(out).exists() || QDir().rename(out, out + QStringLiteral(".window")));
        QStringList byCli;
        for (const QStringList& arguments : c.cliRuns(listed, good, patch, dat, out)) {
            byCli << lines(cli(arguments, true));
        }
        QCOMPARE(window.size(), byCli.size());
        for (qsizetype k = 0; k < window.size(); ++k) {
            auto ours = nlohmann::ordered_json::parse(window[k].toStdString());
            auto theirs = nlohmann::ordered_json::parse(byCli[k].toStdString());
            ours.erase("error");
            theirs.erase("error");
            QCOMPARE(QString::fromStdString(ours.dump()), QString::fromStdString(theirs.dump()));
        }
        if (QDir(out).exists()) {
            const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden);
            QCOMPARE(QDir(out + QStringLiteral(".window")).entryList(QDir::Files | QDir::Hidden),
                     written);
            for (const QString& name : written) {
                QCOMPARE(readBytes(out + QStringLiteral(".window/") + name),
                         readBytes(out + QLatin1Char('/') + name));
            }
        }
    }

    // Two ROMs whose patched results take one name (the patch's, with their extension): the
    // first is written, the second refused rather than written over it.
    void patchedRomsOfOneNameAreNotWrittenOverEachOther() {
        const QString rom = files[0];
        const QString copy = dir.filePath(QStringLiteral("copy.bin"));
        writeBytes(copy, readBytes(rom));
        QByteArray changed = readBytes(rom);
        changed.replace(0x100, 5, "HELLO");
        writeBytes(dir.filePath(QStringLiteral("new.bin")), changed);
        const QString patch = dir.filePath(QStringLiteral("fix.bps"));
        QVERIFY(!cli({QStringLiteral("patch"), QStringLiteral("create"), rom,
                      dir.filePath(QStringLiteral("new.bin")), QStringLiteral("-o"), patch})
                     .isEmpty());
        auto* page = qobject_cast<PatchPage*>(bench->moreJobs()->slot("patch")->page);
        page->apply->setChecked(true);
        page->addFiles({patch});
        BatchPage& batch = *bench->moreJobs()->showBatch();
        batch.addFiles({rom, copy});
        batch.outDir->setText(out);
        batch.skipExisting->setChecked(false);
        batch.jobChoice->setCurrentIndex(
            batch.jobChoice->findText(QStringLiteral("The Patch page, as set")));
        QVERIFY(runBatch(batch));
        QCOMPARE(batch.results->item(0, 1)->text(), QStringLiteral("written"));
        QVERIFY2(batch.results->item(1, 1)->text().contains(QStringLiteral("already the result")),
                 qPrintable(batch.results->item(1, 1)->text()));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("fix.bin")});
        QCOMPARE(readBytes(QDir(out).filePath(QStringLiteral("fix.bin"))), changed);
    }

    // A cancelled batch stops: what is in the folder is whole results only, nothing stray.
    void cancelLeavesOnlyWholeResults_data() {
        QTest::addColumn<bool>("patching");
        QTest::newRow("the classic page's job") << false;
        QTest::newRow("a patch applied to each") << true;
    }

    void cancelLeavesOnlyWholeResults() {
        QFETCH(bool, patching);
        QStringList big;
        for (int k = 0; k < 4; ++k) {
            // Each ROM's own extension names its patched result apart (fix.r0, fix.r1, ...).
            big << dir.filePath(QStringLiteral("big.r%1").arg(k));
            writeBytes(big.back(), pattern(4 << 20, k));
        }
        BatchPage& batch = *bench->moreJobs()->showBatch();
        batch.addFiles(big);
        batch.outDir->setText(out);
        batch.jobChoice->setCurrentIndex(0);
        if (patching) {
            QByteArray changed = readBytes(big[0]);
            changed.replace(0x100, 5, "HELLO");
            writeBytes(dir.filePath(QStringLiteral("new.bin")), changed);
            const QString patch = dir.filePath(QStringLiteral("fix.ips"));
            QVERIFY(!cli({QStringLiteral("patch"), QStringLiteral("create"), big[0],
                          dir.filePath(QStringLiteral("new.bin")), QStringLiteral("-o"), patch})
                         .isEmpty());
            auto* page = qobject_cast<PatchPage*>(bench->moreJobs()->slot("patch")->page);
            page->apply->setChecked(true);
            page->addFiles({patch});
            batch.jobChoice->setCurrentIndex(
                batch.jobChoice->findText(QStringLiteral("The Patch page, as set")));
        }
        QSignalSpy finished(&batch, &BatchPage::finished);
        QTest::mouseClick(batch.run, Qt::LeftButton);
        QVERIFY(batch.isRunning());
        QVERIFY(bench->moreJobs()->isRunning());
        QVERIFY(!bench->form()->iBack->isEnabled());
        QTest::mouseClick(batch.run, Qt::LeftButton);
        QVERIFY(finished.wait(kWaitMs));
        QVERIFY(!batch.isRunning());
        QVERIFY(bench->form()->iBack->isEnabled());
        const QStringList left =
            QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY(left.size() < big.size());
        for (const QString& name : left) {
            const QString extension = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
            const QString source = patching ? dir.filePath(QStringLiteral("big.") + extension)
                                            : dir.filePath(name.left(name.lastIndexOf('.')));
            QCOMPARE(readBytes(out + QLatin1Char('/') + name).size(), readBytes(source).size());
        }
    }

  private:
    // What a case's page is set up with: the patch made of the good image, and a DAT that
    // knows the good image.
    struct Fixture {
        QString patch;
        QString dat;
    };
    // A batch of a job that weighs two files: its page's setup, the finding each file's row
    // shows (a pattern), and morvane-cli's runs that report the same.
    struct BatchCase {
        const char* name;
        const char* key;
        std::function<void(JobPage*, const Fixture&)> setUp;
        std::vector<const char*> findings; // a row each, in order
        bool chips; // the batch is the good image's two chips, given odd first
        std::function<std::vector<QStringList>(const QStringList& files, const QString& good,
                                               const QString& patch, const QString& dat,
                                               const QString& out)>
            cliRuns;
    };
    static const std::vector<BatchCase>& cases() {
        // One run of morvane-cli per file, `job` the arguments before the two FILEs.
        const auto perFile = [](const QStringList& job, const QString& first,
                                const QStringList& files) {
            std::vector<QStringList> runs;
            for (const QString& file : files) {
                runs.push_back(job + QStringList{first, file});
            }
            return runs;
        };
        // One run of morvane-cli identify over all the files.
        const auto identifyRuns = [](const QStringList& files, const QString&, const QString&,
                                     const QString& dat, const QString&) {
            return std::vector<QStringList>{QStringList{QStringLiteral("identify"),
                                                        QStringLiteral("--dat"), dat,
                                                        QStringLiteral("--json")} +
                                            files};
        };
        static const std::vector<BatchCase> list{
            {"compare",
             "compare",
             [](JobPage* p, const Fixture&) {
                 qobject_cast<ComparePage*>(p)->compare->setChecked(true);
             },
             {"^identical$", "^a size or mapping fault$|^different$", "^identical$"},
             false,
             [](const QStringList& files, const QString& good, const QString&, const QString&,
                const QString&) {
                 return std::vector<QStringList>{
                     QStringList{QStringLiteral("compare"), QStringLiteral("--json"), good} +
                     files};
             }},
            {"verify",
             "compare",
             [](JobPage* p, const Fixture&) {
                 auto* page = qobject_cast<ComparePage*>(p);
                 page->verify->setChecked(true);
                 page->canProgram->setChecked(true);
             },
             {"^identical$", ".", "^identical$"},
             false,
             [perFile](const QStringList& files, const QString& good, const QString&,
                       const QString&, const QString&) {
                 return perFile({QStringLiteral("verify"), QStringLiteral("--json"),
                                 QStringLiteral("--can-program")},
                                good, files);
             }},
            {"identify",
             "identify",
             [](JobPage* p, const Fixture& fixture) {
                 auto* page = qobject_cast<IdentifyPage*>(p);
                 page->setDatFolders({fixture.dat});
             },
             {"^Test Game: game.bin \\(Test DAT\\)$", "^no match$",
              "^Test Game: game.bin \\(Test DAT\\)$"},
             false,
             identifyRuns},
            // Neither chip is an entry alone: together, as morvane-cli tries them last, they
            // are, in the order even then odd.
            {"identify chips together",
             "identify",
             [](JobPage* p, const Fixture& fixture) {
                 auto* page = qobject_cast<IdentifyPage*>(p);
                 page->setDatFolders({fixture.dat});
             },
             {"^no match$", "^no match$",
              "^Test Game: game.bin \\(Test DAT\\), as their interleave \\(a byte from each "
              "in turn, in this order\\)$"},
             true,
             identifyRuns},
            {"patch applied to each",
             "patch",
             [](JobPage* p, const Fixture& fixture) {
                 auto* page = qobject_cast<PatchPage*>(p);
                 page->apply->setChecked(true);
                 page->addFiles({fixture.patch});
             },
             {"^[0-9A-F]{8}$", "^$", "^[0-9A-F]{8}$"},
             false,
             [perFile](const QStringList& files, const QString&, const QString& patch,
                       const QString&, const QString& out) {
                 return perFile({QStringLiteral("patch"), QStringLiteral("apply"),
                                 QStringLiteral("--json"), QStringLiteral("--out"), out},
                                patch, files);
             }},
        };
        return list;
    }

    // Drags `data` to `point` of the window and drops it there, delivered as the window system
    // delivers a drag: to the nearest widget under the point that takes drops.
    bool drop(QPoint point, const QMimeData* data) {
        QWidget* target = bench->childAt(point);
        while (target != nullptr && !target->acceptDrops()) {
            target = target->parentWidget();
        }
        if (target == nullptr) {
            target = bench.get();
        }
        const QPoint at = target->mapFrom(bench.get(), point);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // Runs the batch and waits for its end.
    static bool runBatch(BatchPage& batch) {
        QSignalSpy finished(&batch, &BatchPage::finished);
        QTest::mouseClick(batch.run, Qt::LeftButton);
        if (!finished.wait(kWaitMs)) {
            return false;
        }
        QTest::qWait(0); // the queued lines before the end
        return !batch.reportLines().empty();
    }

    std::unique_ptr<QTemporaryDir> temp;
    QDir dir;
    QStringList files;
    QString out;
    std::unique_ptr<Workbench> bench;
};

QTEST_MAIN(BatchTest)
#include "tst_batch.moc"
