// Before a run that may replace results, their names are worked out on a thread (for a view
// named after its DAT entry, every DAT is read): the window keeps answering meanwhile, with
// Cancel offered; the question and the run follow, and a cancel then writes nothing.

#include "app/batch_page.h"
#include "app/identify_page.h"
#include "app/more_jobs.h"
#include "app/select_dir_dialog.h"
#include "app/workbench.h"
#include "form_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kWaitMs = 30000;
// How long the held naming step waits for the window to answer before it gives up (a window
// that froze never answers: the test then fails rather than hangs). Shorter than the dialog
// watchers wait, so that they still answer what follows.
constexpr auto kHoldLimit = std::chrono::seconds(5);
constexpr int kTickMs = 5;

// A folder of DATs large enough that reading it is felt (several MiB of games that match
// nothing), with one entry for `rom` named `named`.
void writeDatFolder(const QDir& folder, const QByteArray& rom, const QString& named) {
    constexpr int kFiles = 4;
    constexpr int kGames = 12000;
    for (int f = 0; f < kFiles; ++f) {
        QByteArray text = "<?xml version=\"1.0\"?>\n<datafile><header><name>Big " +
                          QByteArray::number(f) + "</name></header>\n";
        for (int g = 0; g < kGames; ++g) {
            const QByteArray id = QByteArray::number(f * kGames + g);
            text += "<game name=\"Filler " + id + "\"><rom name=\"filler" + id + ".bin\" size=\"" +
                    QByteArray::number(0x10000 + g) + "\" crc=\"" +
                    QByteArray::number(0x10000000U + static_cast<unsigned>(g), 16) +
                    "\"/></game>\n";
        }
        if (f == kFiles - 1) {
            text += "<game name=\"Test Game\"><rom name=\"" + named.toUtf8() + "\" size=\"" +
                    QByteArray::number(rom.size()) + "\" crc=\"" + crc32Of(rom).toLatin1() +
                    "\"/></game>\n";
        }
        text += "</datafile>\n";
        writeBytes(folder.filePath(QStringLiteral("big%1.xml").arg(f)), text);
    }
}

} // namespace

class RunNamingTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        dir.setPath(temp->path());
        bench = std::make_unique<Workbench>();
        bench->show();
        QVERIFY(QTest::qWaitForWindowExposed(bench.get()));
    }
    void cleanup() {
        bench.reset();
        temp.reset();
    }

    void windowAnswersWhileTheNamesAreWorkedOut_data() {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("the Identify page, replacing") << false << false;
        QTest::newRow("the Identify page, cancelled") << false << true;
        QTest::newRow("a batch, replacing") << true << false;
        QTest::newRow("a batch, cancelled") << true << true;
    }

    // The naming step is held on its thread until the test has seen the window answer (a timer
    // of the window's thread fires, Cancel is offered and the state says what is going on).
    // Then either the question about the result that exists is asked and answered Yes, and the
    // view is written under the DAT's name; or Cancel is clicked, and nothing is asked, written
    // or left behind.
    void windowAnswersWhileTheNamesAreWorkedOut() {
        QFETCH(bool, batch);
        QFETCH(bool, cancel);
        const QString rom = dir.filePath(QStringLiteral("rom.bin"));
        QByteArray bytes;
        for (int k = 0; k < 0x4000; ++k) {
            bytes.append(static_cast<char>((k * 29 + (k >> 7)) & 0xFF));
        }
        writeBytes(rom, bytes);
        const QString named = QStringLiteral("Test Game (World).md");
        QVERIFY(dir.mkdir(QStringLiteral("dats")));
        writeDatFolder(QDir(dir.filePath(QStringLiteral("dats"))), bytes, named);
        const QDir out(dir.filePath(QStringLiteral("out")));
        QVERIFY(dir.mkdir(QStringLiteral("out")));
        writeBytes(out.filePath(named), "old");

        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("identify");
        auto* page = qobject_cast<IdentifyPage*>(slot.page);
        bench->openFile(rom);
        jobs.showPage("identify");
        page->setDatFolders({dir.filePath(QStringLiteral("dats"))});
        page->apply->setChecked(true);
        page->nameFromDat->setChecked(true);
        QTRY_VERIFY2_WITH_TIMEOUT(slot.preview->text().startsWith(named) && !jobs.previewBusy(),
                                  qPrintable(slot.preview->text()), kWaitMs);

        BatchPage& batchPage = *jobs.batch();
        QPushButton* run = slot.run;
        QLabel* state = slot.preview;
        if (batch) {
            jobs.showBatch();
            batchPage.addFiles({rom});
            batchPage.outDir->setText(out.path());
            batchPage.skipExisting->setChecked(false);
            batchPage.jobChoice->setCurrentIndex(
                batchPage.jobChoice->findText(QStringLiteral("The Identify page, as set")));
            run = batchPage.run;
            state = batchPage.state;
        }

        // The step waits on its thread for the window's answer, or for the cancel.
        std::atomic<bool> began = false;
        std::atomic<bool> answered = false;
        std::atomic<bool> heldTillAnswered = false;
        const auto hold = [&] {
            began = true;
            const auto limit = std::chrono::steady_clock::now() + kHoldLimit;
            while (!answered && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            heldTillAnswered = answered.load();
        };
        (batch ? batchPage.beforeNaming : jobs.beforeNaming) = hold;
        bool sawNaming = false;
        QTimer tick;
        tick.setInterval(kTickMs);
        connect(&tick, &QTimer::timeout, this, [&] {
            if (!began || answered) {
                return;
            }
            sawNaming = run->isEnabled() && run->text() == QStringLiteral("Cancel") &&
                        state->text().contains(QStringLiteral("names"));
            if (cancel) {
                QTest::mouseClick(run, Qt::LeftButton);
            }
            answered = true;
        });
        tick.start();

        bool asked = false;
        const QPointer<QTimer> question = whenModal<QMessageBox>([&asked](QMessageBox* box) {
            asked = box->windowTitle() == QStringLiteral("Replace?");
            box->button(QMessageBox::Yes)->click();
        });
        if (!batch) {
            answerChooser(out.path());
        }
        QTest::mouseClick(run, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);
        QVERIFY(heldTillAnswered);
        QVERIFY(sawNaming);
        QCOMPARE(run->text(), QStringLiteral("Run"));
        if (cancel) {
            QVERIFY2(state->text().startsWith(QStringLiteral("Cancelled: nothing written")),
                     qPrintable(state->text()));
            QVERIFY(!asked);
            QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{named});
            QCOMPARE(readBytes(out.filePath(named)), QByteArray("old"));
        } else {
            QVERIFY(asked);
            QVERIFY2(readBytes(out.filePath(named)) == bytes, qPrintable(state->text()));
            QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{named});
            QCOMPARE(readBytes(out.filePath(named)), bytes);
        }
        if (question) {
            question->deleteLater();
        }
    }

  private:
    std::unique_ptr<QTemporaryDir> temp;
    QDir dir;
    std::unique_ptr<Workbench> bench;
};

QTEST_MAIN(RunNamingTest)
#include "tst_run_naming.moc"
