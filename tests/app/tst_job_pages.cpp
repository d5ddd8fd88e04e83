// The pages of more jobs: a job set up through each page's widgets writes the bytes morvane-cli
// writes for the same job, on binaries and on record files; an error or a cancel leaves nothing;
// every control has a name.

#include "app/bank_page.h"
#include "app/checksums_page.h"
#include "app/chips_page.h"
#include "app/compare_page.h"
#include "app/file_panel.h"
#include "app/identify_page.h"
#include "app/lines_page.h"
#include "app/more_jobs.h"
#include "app/patch_page.h"
#include "app/records_page.h"
#include "app/select_dir_dialog.h"
#include "app/workbench.h"
#include "form_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

// Milliseconds, the upper limit for waits on previews and runs. The QTRY macros and
// QSignalSpy::wait return as soon as their condition holds, so a large value slows down a failing
// test and not a passing one.
constexpr int kWaitMs = 30000;

// Runs morvane-cli; true when it ended with `status` (1: a comparison found differences).
bool cli(const QStringList& arguments, int status = 0) {
    // The process is a local object and is waited for here, so its files are complete when this
    // returns and the caller can read them at once.
    QProcess process;
    process.start(QStringLiteral(MORVANE_CLI_PATH), arguments);
    // waitForFinished also gives false when the program could not be started. The exit code is
    // compared last because it means nothing after a crash, which NormalExit rules out first.
    const bool ok = process.waitForFinished(60000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == status;
    if (!ok) {
        // The program's own message goes to the test log, since callers see just true or false.
        // Passing it through "%s" keeps a percent sign in it from being read as a format.
        qWarning("%s", process.readAllStandardError().constData());
    }
    return ok;
}

// Bytes with no period a job could hide a fault behind.
QByteArray pattern(int bytes) {
    // The factor 37 alone would repeat after 256 bytes; the k >> 8 term shifts each following
    // block of 256 by 11. Byte 0 is 5 and byte 1 is 42, while byte 0x100 is 0 + 11 + 5 = 16 and
    // not 5 again. The sum stays within int for the largest image made here, 32 MiB.
    QByteArray data;
    for (int k = 0; k < bytes; ++k) {
        data.append(static_cast<char>((k * 37 + (k >> 8) * 11 + 5) & 0xFF));
    }
    return data;
}

// The bank rows' layout: the second image at 8000, mirrored over its bank.
BankPage* secondImageMirroredAt8000(JobPage* p) {
    // Row 1 must exist already, so the images have to be added before this runs; the test adds
    // them before it calls setUp. Column 1 holds the address and column 2 the mirror tick. The
    // same layout is given to morvane-cli as "@8000:mirror", so the two must be changed together.
    auto* page = qobject_cast<BankPage*>(p);
    page->images->item(1, 1)->setText(QStringLiteral("8000"));
    page->images->item(1, 2)->setCheckState(Qt::Checked);
    return page;
}

// One job through a page: its setup on the widgets, and the same job for morvane-cli.
struct PageCase {
    // The row's name in the test output.
    const char* name;
    // The job's key in MoreJobs, used both to find the slot and to show its page.
    const char* key;
    // "bin", "hex" (the same image at 0x8000 as Intel HEX), "swapped" (a byte-swapped image
    // the guess answers for), "chips" (its two chips, for
    // interleave) or "images" (it and a second image, for bank; the result named by -o)
    const char* source;
    // Runs after the file is opened, the page shown and the chips or images added, so it may rely
    // on rows being in the page's lists.
    std::function<void(JobPage*)> setUp;
    QStringList cliArguments; // the job and its options; the FILE and --out follow
    // Chips and images: the name given on the page, and to morvane-cli as -o.
    const char* output = "";
};

} // namespace

// Drives the job pages of a real Workbench and holds them against morvane-cli. A typical test
// writes its fixtures, opens a file, shows a page, sets its widgets, waits for the preview to
// settle, arranges the chooser's answer and clicks Run. The page's results go to the "window"
// folder and the program's to "cli", and the two are compared by names and bytes. Previews and
// runs end later than the click or edit that starts them, so a test must wait for them before it
// reads a slot or the disk.
class JobPagesTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function and each data row, so no test sees another's
    // files, page settings or DAT.
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        dir.setPath(temp->path());
        // A new workbench for each run, shown and exposed before any test sends it mouse clicks.
        bench = std::make_unique<Workbench>();
        bench->show();
        QVERIFY(QTest::qWaitForWindowExposed(bench.get()));
        // 0x4000 is 16384 bytes, a power of two. The cases count on it: the image splits evenly in
        // 4 ways of 2 bytes and fits a 64 KiB part four times over.
        writeBytes(dir.filePath(QStringLiteral("rom.bin")), pattern(0x4000));
        // rom.hex carries the same bytes as rom.bin, placed at 0x8000, so a record file can be
        // tried against a job whose binary form is known.
        QVERIFY(cli({QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("ihex"),
                     QStringLiteral("--base"), QStringLiteral("8000"),
                     dir.filePath(QStringLiteral("rom.bin")), QStringLiteral("-o"),
                     dir.filePath(QStringLiteral("rom.hex"))}));
        // Two folders, because both sides give their results the same names; the listings can then
        // be compared directly.
        QVERIFY(dir.mkpath(QStringLiteral("window")) && dir.mkpath(QStringLiteral("cli")));
    }
    void cleanup() {
        // The workbench goes first, so that no window or job still works on files in the folder
        // when the folder is deleted.
        bench.reset();
        temp.reset();
    }

    void pageGivesTheCommandLinesBytes_data() {
        // The row carries an index into cases(), since a PageCase with its std::function is not a
        // type that QTest's columns know.
        QTest::addColumn<int>("row");
        for (std::size_t k = 0; k < cases().size(); ++k) {
            QTest::newRow(cases()[k].name) << static_cast<int>(k);
        }
    }

    // The page is set up and run first, then morvane-cli gets the same job on the same source.
    // Equal name lists and equal bytes are needed to pass, so both the naming and the content of
    // the results are covered.
    void pageGivesTheCommandLinesBytes() {
        QFETCH(int, row);
        const PageCase& c = cases()[static_cast<std::size_t>(row)];
        const bool chips = qstrcmp(c.source, "chips") == 0;
        const bool images = qstrcmp(c.source, "images") == 0;
        // For "bin" and "hex" this is already the right path, one of the two files init wrote. The
        // other sources replace it below.
        QString source = dir.filePath(QStringLiteral("rom.") + QString::fromLatin1(c.source));
        QStringList chipPaths;
        if (qstrcmp(c.source, "swapped") == 0) {
            source = dir.filePath(QStringLiteral("rom.swapped"));
            writeBytes(source, swappedGenesis());
        }
        if (images) {
            source = dir.filePath(QStringLiteral("rom.bin"));
            chipPaths = {source, dir.filePath(QStringLiteral("two.bin"))};
            // 0x800 bytes taken from offset 0x100 of the pattern, so this image starts with 16
            // where rom.bin starts with 5; images put in each other's place would show. Its length
            // divides a 32 KiB bank 16 times, which mirroring needs.
            writeBytes(chipPaths[1], pattern(0x1000).mid(0x100, 0x800));
        }
        if (chips) {
            source = dir.filePath(QStringLiteral("rom.bin"));
            // Without --out the two chips land beside rom.bin, in neither of the compared folders,
            // so they cannot be mistaken for results.
            QVERIFY(cli(
                {QStringLiteral("split"), QStringLiteral("--ways"), QStringLiteral("2"), source}));
            chipPaths = {dir.filePath(QStringLiteral("rom.bin.even")),
                         dir.filePath(QStringLiteral("rom.bin.odd"))};
        }
        // The file is taken before the page is shown and set up; the pages work on the file the
        // workbench has open.
        bench->openFile(source);
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot(c.key);
        jobs.showPage(c.key);
        const QString output = QString::fromLatin1(c.output);
        if (chips) {
            // The order, even before odd, is the order in which the chips are interleaved, and the
            // command below passes the same list.
            qobject_cast<ChipsPage*>(slot.page)->addChips(chipPaths);
            qobject_cast<ChipsPage*>(slot.page)->imageName->setText(output);
        }
        if (images) {
            qobject_cast<BankPage*>(slot.page)->addImages(chipPaths);
            qobject_cast<BankPage*>(slot.page)->imageName->setText(output);
        }
        c.setUp(slot.page);
        // Both conditions are needed: the text may already hold a dot while a newer preview is
        // still being worked out. A dot is taken as the sign that file names are shown.
        QTRY_VERIFY_WITH_TIMEOUT(
            slot.preview->text().contains(QStringLiteral(".")) && !jobs.previewBusy(), kWaitMs);
        // Checked before the click, because a disabled button ignores it and the test would then
        // just time out without the page's reason.
        QVERIFY2(slot.run->isEnabled(), qPrintable(slot.preview->text()));

        const QDir window(dir.filePath(QStringLiteral("window")));
        // The spy must exist before the click, or a signal sent early would be missed.
        QSignalSpy written(&jobs, &MoreJobs::resultsWritten);
        // Set up ahead of the click, as it is the click that asks for the folder.
        answerChooser(window.path());
        QTest::mouseClick(slot.run, Qt::LeftButton);
        QVERIFY2(written.wait(kWaitMs), qPrintable(slot.preview->text()));
        // resultsWritten can arrive before the run counts as ended, so the end is waited for
        // separately before the folder is listed.
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);

        const QDir byCli(dir.filePath(QStringLiteral("cli")));
        QStringList arguments = c.cliArguments;
        if (chips) {
            arguments << QStringLiteral("-o") << byCli.filePath(output) << chipPaths;
        } else if (images) {
            // The chip's image, or the name before the extensions of its chips or chunks.
            arguments << QStringLiteral("-o") << byCli.filePath(output) << chipPaths[0]
                      << chipPaths[1] + QStringLiteral("@8000:mirror");
        } else {
            // With --out the program picks the names itself, so the comparison below also tests
            // that the page picks the same ones.
            arguments << QStringLiteral("--out") << byCli.path() << source;
        }
        QVERIFY(cli(arguments));
        const QStringList expected = byCli.entryList(QDir::Files);
        // Without this check, two empty folders would compare as equal.
        QVERIFY(!expected.isEmpty());
        // Hidden files are listed on the page's side, so a temporary file left behind by the run
        // makes the lists differ. Both lists come sorted by name, which makes them comparable as
        // they are.
        QCOMPARE(window.entryList(QDir::Files | QDir::Hidden), expected);
        for (const QString& name : expected) {
            QVERIFY2(readBytes(window.filePath(name)) == readBytes(byCli.filePath(name)),
                     qPrintable(name));
        }
    }

    // A job the core refuses (an image larger than the part, without crop) and a cancelled one
    // leave nothing behind; the refusal is told.
    void errorAndCancelLeaveNothing() {
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        // 32 << 20 is 33554432 bytes, 1024 times the 32768 bytes of a 27C256. The size also makes
        // the split below last long enough for a cancel to have a chance.
        writeBytes(big, pattern(32 << 20));
        bench->openFile(big);
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("chips");
        jobs.showPage("chips");
        auto* page = qobject_cast<ChipsPage*>(slot.page);
        page->fit->setChecked(true);
        page->part->setCurrentText(QStringLiteral("27C256"));
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.previewBusy(), kWaitMs);
        const QDir window(dir.filePath(QStringLiteral("window")));
        answerChooser(window.path());
        QTest::mouseClick(slot.run, Qt::LeftButton);
        // The end of the run is waited for and not resultsWritten, since a refused job has no
        // results to announce.
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);
        QVERIFY2(slot.preview->text().contains(QStringLiteral("larger")),
                 qPrintable(slot.preview->text()));
        // AllEntries takes in folders as well as files, so a leftover folder would be found too;
        // the dot entries have to be left out or the list would never be empty.
        QCOMPARE(window.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        // Split the image and cancel once it runs (its results named): nothing is published,
        // nothing stays; unless the run was done before the cancel came, when the whole set is
        // there.
        page->split->setChecked(true);
        // Switching the job starts a new preview, and the click must not come while that is still
        // being worked out.
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.previewBusy(), kWaitMs);
        QSignalSpy written(&jobs, &MoreJobs::resultsWritten);
        answerChooser(window.path());
        QTest::mouseClick(slot.run, Qt::LeftButton);
        // The click returns with the run already started, and the same button now cancels it.
        QVERIFY(jobs.isRunning());
        QCOMPARE(slot.run->text(), QStringLiteral("Cancel"));
        // Waits until the run reports itself, or until it has ended, which a fast machine may
        // manage first.
        QTRY_VERIFY_WITH_TIMEOUT(slot.preview->text().startsWith(QStringLiteral("Running")) ||
                                     !jobs.isRunning(),
                                 kWaitMs);
        // Once the run has ended the button means Run again, and a click would start a second run
        // instead of cancelling.
        if (jobs.isRunning()) {
            QTest::mouseClick(slot.run, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);
        const QStringList left =
            window.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // What the page tells is what is on the disk.
        if (written.isEmpty()) {
            // No resultsWritten means the cancel won: the folder must be as empty as before and
            // the page must say so.
            QCOMPARE(left, QStringList());
            QCOMPARE(slot.preview->text(), QStringLiteral("Cancelled: nothing written."));
        } else {
            // The run finished first, so both chips must be there and nothing else. One file
            // without the other would be a half published set and fails.
            QCOMPARE(left,
                     (QStringList{QStringLiteral("big.bin.even"), QStringLiteral("big.bin.odd")}));
            QVERIFY2(slot.preview->text().startsWith(QStringLiteral("Wrote ")),
                     qPrintable(slot.preview->text()));
        }
    }

    // A typed value the command line refuses is refused on the page in its words, before any
    // run: Run stays disabled.
    void typedValuesFollowTheCommandLinesRules() {
        bench->openFile(dir.filePath(QStringLiteral("rom.bin")));
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("chips");
        jobs.showPage("chips");
        auto* page = qobject_cast<ChipsPage*>(slot.page);
        // The file itself is fine, so the refusal can come from this field alone. The text is
        // checked straight after the change, without a wait: the page refuses the value as it is
        // entered.
        page->ways->setCurrentText(QStringLiteral("1"));
        QVERIFY2(slot.preview->text().contains(QStringLiteral("--ways")),
                 qPrintable(slot.preview->text()));
        QVERIFY(!slot.run->isEnabled());
        page->fit->setChecked(true);
        page->part->setCurrentText(QStringLiteral("27C257"));
        // The typed name is 27C257, so finding 27C256 shows that the message offers a known part
        // and does not just echo the input.
        QVERIFY2(slot.preview->text().contains(QStringLiteral("27C256")),
                 qPrintable(slot.preview->text()));
        QVERIFY(!slot.run->isEnabled());

        const MoreJobs::Slot& bankSlot = *jobs.slot("bank");
        jobs.showPage("bank");
        auto* bank = qobject_cast<BankPage*>(bankSlot.page);
        bank->cut->setChecked(true);
        // Zero banks cannot divide anything; the message must use the option's name from the
        // command line, as with --ways above.
        bank->banks->setText(QStringLiteral("0"));
        QVERIFY2(bankSlot.preview->text().contains(QStringLiteral("--banks")),
                 qPrintable(bankSlot.preview->text()));
        QVERIFY(!bankSlot.run->isEnabled());
    }

    // A layout the core refuses is told with the images' file names, not their places in the
    // list; an image listed twice is told by its place too.
    void bankRefusalNamesTheImages() {
        const QString rom = dir.filePath(QStringLiteral("rom.bin"));
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        // 0xC000 is 49152 bytes, more than either bank size expected below, so the refusal is
        // about this image while rom.bin fits.
        writeBytes(big, pattern(0xC000));
        bench->openFile(rom);
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("bank");
        jobs.showPage("bank");
        auto* page = qobject_cast<BankPage*>(slot.page);
        page->size->setCurrentText(QStringLiteral("27C512"));
        page->imageName->setText(QStringLiteral("chip.bin"));
        // A 27C512 holds 65536 bytes. Two images get 65536 / 2 = 32768 bytes each; three get
        // 16384, a quarter and not a third. In the second case rom.bin is the one listed twice, so
        // the big image is still told by its name alone.
        const std::pair<QStringList, QString> cases[] = {
            {{rom, big},
             big + QStringLiteral(" (49152 bytes) is larger than its "
                                  "bank (32768 bytes)")},
            {{big, rom, rom},
             big + QStringLiteral(" (49152 bytes) is larger than its "
                                  "bank (16384 bytes)")},
        };
        for (const auto& [images, text] : cases) {
            // addImages adds to the list, so the rows of the case before have to go first.
            page->images->setRowCount(0);
            page->addImages(images);
            QTRY_VERIFY_WITH_TIMEOUT(slot.preview->text().contains(text) && !jobs.previewBusy(),
                                     kWaitMs);
            // "mage " without its first letter catches both "Image 1" and "image 1", the forms
            // that would tell an image by its place.
            QVERIFY2(!slot.preview->text().contains(QStringLiteral("mage ")),
                     qPrintable(slot.preview->text()));
        }
        // The same file twice, the second mirrored over a bank it does not divide.
        const QString three = dir.filePath(QStringLiteral("three.bin"));
        // 0x3000 is 12288 bytes and does not divide the 32768-byte bank: two copies leave 8192
        // bytes over. With the same path in both rows the name is not enough, so the message must
        // add the place, which counts from 1: row 1 is image 2.
        writeBytes(three, pattern(0x3000));
        page->images->setRowCount(0);
        page->addImages({three, three});
        page->images->item(1, 2)->setCheckState(Qt::Checked);
        QTRY_VERIFY_WITH_TIMEOUT(
            slot.preview->text().contains(three + QStringLiteral(" as image 2 (12288 bytes)")) &&
                !jobs.previewBusy(),
            kWaitMs);
    }

    // Reads of one chip: the majority image is morvane-cli's; a dump in another byte order is
    // told as such against the good image.
    void comparePageFindsAndWrites() {
        const QString good = dir.filePath(QStringLiteral("rom.bin"));
        const QByteArray image = readBytes(good);
        QByteArray flipped = image;
        // One bit of one byte differs, in one read of three. The other two outvote it, so the page
        // must report one unstable byte and the majority must equal the original image.
        flipped[0x123] = static_cast<char>(flipped[0x123] ^ 0x10);
        QByteArray swapped = image;
        // Swaps the bytes of each pair; the bound k + 1 keeps the loop inside the array if the
        // length were odd.
        for (int k = 0; k + 1 < swapped.size(); k += 2) {
            std::swap(swapped[k], swapped[k + 1]);
        }
        const QStringList reads{dir.filePath(QStringLiteral("read2.bin")),
                                dir.filePath(QStringLiteral("read3.bin"))};
        writeBytes(reads[0], flipped);
        writeBytes(reads[1], image);
        bench->openFile(good);
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("compare");
        jobs.showPage("compare");
        auto* page = qobject_cast<ComparePage*>(slot.page);
        page->reads->setChecked(true);
        page->addFiles(reads);
        QTRY_VERIFY2_WITH_TIMEOUT(slot.preview->text().contains(QStringLiteral("1 unstable")) &&
                                      !jobs.previewBusy(),
                                  qPrintable(slot.preview->text()), kWaitMs);
        const QDir window(dir.filePath(QStringLiteral("window")));
        QSignalSpy written(&jobs, &MoreJobs::resultsWritten);
        answerChooser(window.path());
        QTest::mouseClick(slot.run, Qt::LeftButton);
        QVERIFY2(written.wait(kWaitMs), qPrintable(slot.preview->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);
        const QString byCli = dir.filePath(QStringLiteral("cli/rom.bin.maj"));
        // Status 1 is expected here: the reads do differ, and morvane-cli reports that through its
        // exit code even though it writes the majority image.
        QVERIFY(cli({QStringLiteral("compare"), QStringLiteral("--reads"), QStringLiteral("-o"),
                     byCli, good, reads[0], reads[1]},
                    1));
        QCOMPARE(readBytes(window.filePath(QStringLiteral("rom.bin.maj"))), readBytes(byCli));
        // Equal files on both sides could still both be wrong, so the result is also held against
        // the known good image.
        QCOMPARE(readBytes(byCli), image);

        // The list is emptied before read2.bin is rewritten and added again, so the page compares
        // the new bytes and read3.bin takes no part.
        page->others->clear();
        writeBytes(reads[0], swapped);
        page->compare->setChecked(true);
        page->addFiles({reads[0]});
        QTRY_VERIFY2_WITH_TIMEOUT(
            slot.preview->text().contains(QStringLiteral("read2.bin: another byte order")) &&
                !jobs.previewBusy(),
            qPrintable(slot.preview->text()), kWaitMs);
    }

    void patchPageNamesAsTheCommandLine_data() {
        // True makes a patch from two images, false applies one to the file taken.
        QTest::addColumn<bool>("make");
        QTest::addColumn<QString>("taken");  // the file taken: the original, or the ROM
        QTest::addColumn<QString>("listed"); // the modified image, or the patch
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name"); // the page's name field
        // morvane-cli patch's arguments, "@NAME" for NAME in the test's folder.
        QTest::addColumn<QStringList>("command");
        // The expected file name, checked in the page's preview and in both result folders.
        QTest::addColumn<QString>("written");
        QTest::newRow("made, named after the modified image")
            << true << "rom.bin"
            << "new.bin"
            << "ips"
            << ""
            << QStringList{"create", "--format", "ips", "@rom.bin", "@new.bin", "--out", "@cli"}
            << "new.ips";
        // The format is left to the name, so .ups has to win over the bps fallback.
        QTest::newRow("made, its format given by its name")
            << true << "rom.bin"
            << "new.bin"
            << "by the name (else bps)"
            << "fix.ups" << QStringList{"create", "@rom.bin", "@new.bin", "-o", "@cli/fix.ups"}
            << "fix.ups";
        QTest::newRow("applied, named after the patch with the ROM's extension")
            << false << "rom.bin"
            << "new.ips"
            << ""
            << "" << QStringList{"apply", "@new.ips", "@rom.bin", "--out", "@cli"} << "new.bin";
        // The patch was made for the z64 order and the file taken is v64. The result is in z64
        // order, so it is called hack.z64 and does not keep the ROM's extension.
        QTest::newRow("applied to a v64 ROM, named after the order of the result")
            << false << "game.v64"
            << "hack.bps"
            << ""
            << "" << QStringList{"apply", "@hack.bps", "@game.v64", "--out", "@cli"} << "hack.z64";
    }

    // A patch made on the page, or applied to the file taken, has the name and the bytes
    // morvane-cli gives it.
    void patchPageNamesAsTheCommandLine() {
        QFETCH(bool, make);
        QFETCH(QString, taken);
        QFETCH(QString, listed);
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(QStringList, command);
        QFETCH(QString, written);
        // The fixtures: an image changed, a patch of it, and an N64 image in the v64 order with
        // a patch made for its z64 order.
        QByteArray changed = readBytes(dir.filePath(QStringLiteral("rom.bin")));
        // Five bytes replace five, so the length stays the same and just the content at 0x200
        // changes.
        changed.replace(0x200, 5, "HELLO");
        writeBytes(dir.filePath(QStringLiteral("new.bin")), changed);
        QByteArray z64 = pattern(0x4000);
        // These four bytes at the start mark the image as N64 in z64 order. After the swap below
        // it starts 37 80 40 12, which marks v64.
        z64.replace(0, 4, "\x80\x37\x12\x40");
        QByteArray hacked = z64;
        hacked.replace(0x200, 5, "HELLO");
        writeBytes(dir.filePath(QStringLiteral("game.z64")), z64);
        writeBytes(dir.filePath(QStringLiteral("hack.z64")), hacked);
        QByteArray v64 = z64;
        for (int k = 0; k + 1 < v64.size(); k += 2) {
            std::swap(v64[k], v64[k + 1]);
        }
        writeBytes(dir.filePath(QStringLiteral("game.v64")), v64);
        QVERIFY(cli({QStringLiteral("patch"), QStringLiteral("create"), QStringLiteral("--format"),
                     QStringLiteral("ips"), dir.filePath(QStringLiteral("rom.bin")),
                     dir.filePath(QStringLiteral("new.bin")), QStringLiteral("-o"),
                     dir.filePath(QStringLiteral("new.ips"))}));
        // The name hack.bps settles the format. A BPS patch holds a checksum of its source image,
        // so it does not match the v64 bytes as they stand; they have to be put in z64 order
        // first.
        QVERIFY(
            cli({QStringLiteral("patch"), QStringLiteral("create"),
                 dir.filePath(QStringLiteral("game.z64")), dir.filePath(QStringLiteral("hack.z64")),
                 QStringLiteral("-o"), dir.filePath(QStringLiteral("hack.bps"))}));

        bench->openFile(dir.filePath(taken));
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("patch");
        jobs.showPage("patch");
        auto* page = qobject_cast<PatchPage*>(slot.page);
        (make ? page->create : page->apply)->setChecked(true);
        // Format and name belong to making a patch; when one is applied, the result's name comes
        // from the patch and the ROM.
        if (make) {
            page->format->setCurrentText(format);
            page->patchName->setText(name);
        }
        page->addFiles({dir.filePath(listed)});
        QTRY_VERIFY2_WITH_TIMEOUT(slot.preview->text().startsWith(written) && !jobs.previewBusy(),
                                  qPrintable(slot.preview->text()), kWaitMs);
        const QDir window(dir.filePath(QStringLiteral("window")));
        QSignalSpy done(&jobs, &MoreJobs::resultsWritten);
        answerChooser(window.path());
        QTest::mouseClick(slot.run, Qt::LeftButton);
        QVERIFY2(done.wait(kWaitMs), qPrintable(slot.preview->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);

        QStringList arguments{QStringLiteral("patch")};
        // "@" stands for the test's folder, which is not known when the rows are written down:
        // "@cli/fix.ups" becomes the path of cli/fix.ups in it. Other words, such as "create",
        // pass unchanged.
        for (const QString& argument : command) {
            arguments << (argument.startsWith(QLatin1Char('@')) ? dir.filePath(argument.mid(1))
                                                                : argument);
        }
        QVERIFY(cli(arguments));
        const QDir byCli(dir.filePath(QStringLiteral("cli")));
        QCOMPARE(byCli.entryList(QDir::Files), QStringList{written});
        QCOMPARE(window.entryList(QDir::Files | QDir::Hidden), QStringList{written});
        QCOMPARE(readBytes(window.filePath(written)), readBytes(byCli.filePath(written)));
    }

    // The view that answers, written as the DAT names its entry: morvane-cli's name and bytes.
    void identifyNamesTheViewAsTheDatDoes() {
        const QString rom = dir.filePath(QStringLiteral("rom.bin"));
        const QByteArray bytes = readBytes(rom);
        const QString dat = dir.filePath(QStringLiteral("test.dat"));
        // The entry ends in .md while the file is rom.bin, so a result named after the file would
        // be noticed.
        writeTestDat(dat, QStringLiteral("Test Game (World).md"), bytes);
        bench->openFile(rom);
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("identify");
        jobs.showPage("identify");
        auto* page = qobject_cast<IdentifyPage*>(slot.page);
        page->setDatFolders({dat});
        page->apply->setChecked(true);
        page->nameFromDat->setChecked(true);
        const QString named = QStringLiteral("Test Game (World).md");
        QTRY_VERIFY2_WITH_TIMEOUT(slot.preview->text().startsWith(named) && !jobs.previewBusy(),
                                  qPrintable(slot.preview->text()), kWaitMs);
        const QDir window(dir.filePath(QStringLiteral("window")));
        QSignalSpy written(&jobs, &MoreJobs::resultsWritten);
        answerChooser(window.path());
        QTest::mouseClick(slot.run, Qt::LeftButton);
        QVERIFY2(written.wait(kWaitMs), qPrintable(slot.preview->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);
        const QDir byCli(dir.filePath(QStringLiteral("cli")));
        QVERIFY(cli({QStringLiteral("identify"), QStringLiteral("--dat"), dat,
                     QStringLiteral("--apply"), QStringLiteral("--name-from-dat"),
                     QStringLiteral("--out"), byCli.path(), rom}));
        QCOMPARE(byCli.entryList(QDir::Files), QStringList{named});
        QCOMPARE(window.entryList(QDir::Files | QDir::Hidden), QStringList{named});
        QCOMPARE(readBytes(window.filePath(named)), readBytes(byCli.filePath(named)));
    }

    // With a DAT set on the Identify page, the inspector shows each file's match, and the page
    // tells it too.
    void identifyShowsTheMatchInTheInspector() {
        const QString rom = dir.filePath(QStringLiteral("rom.bin"));
        const QByteArray bytes = readBytes(rom);
        const QString dat = dir.filePath(QStringLiteral("test.dat"));
        writeTestDat(dat, QStringLiteral("game.bin"), bytes);
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("identify");
        jobs.showPage("identify");
        auto* page = qobject_cast<IdentifyPage*>(slot.page);
        FileInspector& inspector = *bench->inspector();
        // isVisibleTo asks whether the value would show if the inspector did, so the answer does
        // not depend on the inspector being on screen.
        QVERIFY(!inspector.identifyValue->isVisibleTo(&inspector));
        page->dats->setText(dat);
        // setText does not send editingFinished, which Qt sends when a user leaves the field or
        // presses Enter, so the test sends it itself.
        emit page->dats->editingFinished();
        QVERIFY(inspector.identifyValue->isVisibleTo(&inspector));
        QSignalSpy identified(&inspector, &FileInspector::identified);
        bench->openFile(rom);
        QVERIFY(identified.wait(kWaitMs));
        QCOMPARE(inspector.identifyValue->text(), QStringLiteral("Test Game: game.bin (Test DAT)"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            slot.preview->text().contains(QStringLiteral("Test Game: game.bin")) &&
                !jobs.previewBusy(),
            qPrintable(slot.preview->text()), kWaitMs);

        // A record file is looked up by its image; a file the DAT does not know matches nothing.
        bench->openFile(dir.filePath(QStringLiteral("rom.hex")));
        // The expected text is the same as before, so the wait for a further signal is what proves
        // that this file was looked up.
        QVERIFY(identified.wait(kWaitMs));
        QCOMPARE(inspector.identifyValue->text(), QStringLiteral("Test Game: game.bin (Test DAT)"));
        const QString other = dir.filePath(QStringLiteral("other.bin"));
        // The first 0x1000 bytes of the known image: its start agrees with the DAT's entry, but
        // the file as a whole does not.
        writeBytes(other, bytes.left(0x1000));
        bench->openFile(other);
        QVERIFY(identified.wait(kWaitMs));
        QCOMPARE(inspector.identifyValue->text(), QStringLiteral("no match"));
    }

    // The lines page shows the inverse of the lines given.
    void linesShowTheInverse() {
        auto* page = qobject_cast<LinesPage*>(bench->moreJobs()->slot("lines")->page);
        // The list runs from bit 7 down to bit 0. Here bit 7 pairs with 6, bit 6 with 5, down to
        // bit 0 with 7; turned round, 7 pairs with 0, 6 with 7 and 0 with 1, which reads
        // 0,7,6,5,4,3,2,1. A rotation is not its own inverse, so showing the input again would
        // fail.
        page->dataBits->setText(QStringLiteral("6,5,4,3,2,1,0,7"));
        QCOMPARE(page->inverseValue->text(),
                 QStringLiteral("data 0,7,6,5,4,3,2,1; address straight"));
    }

  private:
    // Built once and kept for the whole program, so the indices handed out in the data function
    // and the references taken from the list stay good. setUp and cliArguments describe the same
    // job twice and must be edited together.
    static const std::vector<PageCase>& cases() {
        static const std::vector<PageCase> list{
            {"split 4 ways of 2 bytes",
             "chips",
             "bin",
             [](JobPage* p) {
                 auto* page = qobject_cast<ChipsPage*>(p);
                 page->ways->setCurrentText(QStringLiteral("4"));
                 // Index 1 of the width list has to be the 2-byte choice, to match --width 2
                 // below.
                 page->width->setCurrentIndex(1);
             },
             {"split", "--ways", "4", "--width", "2"}},
            {"fit mirrored",
             "chips",
             "bin",
             [](JobPage* p) {
                 auto* page = qobject_cast<ChipsPage*>(p);
                 page->fit->setChecked(true);
                 page->part->setCurrentText(QStringLiteral("27C512"));
                 page->mirror->setChecked(true);
             },
             {"fit", "--size", "27C512", "--mirror"}},
            {"fit a record file",
             "chips",
             "hex",
             [](JobPage* p) {
                 auto* page = qobject_cast<ChipsPage*>(p);
                 page->fit->setChecked(true);
                 // A size typed in place of a part name, read as hex: 0x8000 is 32768 bytes, twice
                 // the image, so there is room left for the fill value.
                 page->part->setCurrentText(QStringLiteral("8000"));
                 page->fill->setText(QStringLiteral("00"));
             },
             {"fit", "--size", "8000", "--fill", "00"}},
            {"interleave",
             "chips",
             "chips",
             [](JobPage* p) { qobject_cast<ChipsPage*>(p)->interleave->setChecked(true); },
             {"interleave"},
             "rom.img"},
            // The name's extension promises Intel HEX: the image is written as Intel HEX.
            {"interleave named as a record file",
             "chips",
             "chips",
             [](JobPage* p) { qobject_cast<ChipsPage*>(p)->interleave->setChecked(true); },
             {"interleave"},
             "image.hex"},
            {"stamp",
             "checksums",
             "bin",
             [](JobPage* p) {
                 auto* page = qobject_cast<ChecksumsPage*>(p);
                 page->stamp->setChecked(true);
                 page->stampAlgorithm->setCurrentText(QStringLiteral("crc32"));
                 // Append is switched off so that the address in stampAt decides where the value
                 // goes, as --at does.
                 page->append->setChecked(false);
                 page->stampAt->setText(QStringLiteral("10"));
                 page->littleEndian->setChecked(true);
             },
             {"stamp", "--algo", "crc32", "--at", "10", "--le"}},
            {"convert to S-records",
             "convert",
             "hex",
             [](JobPage* p) {
                 auto* page = qobject_cast<RecordsPage*>(p);
                 page->to->setCurrentText(QStringLiteral("srec"));
                 page->recordBytes->setText(QStringLiteral("16"));
             },
             {"convert", "--to", "srec", "--record-bytes", "16"}},
            {"lines from lists",
             "lines",
             "bin",
             [](JobPage* p) {
                 auto* page = qobject_cast<LinesPage*>(p);
                 page->dataBits->setText(QStringLiteral("7,6,5,4,3,2,0,1"));
                 // FF inverts all eight bits, so the result is the same whether the XOR comes
                 // before or after the two low bits are exchanged.
                 page->xorKey->setText(QStringLiteral("FF"));
             },
             {"lines", "--data-bits", "7,6,5,4,3,2,0,1", "--xor", "FF"}},
            {"lines from a wiring table",
             "lines",
             "hex",
             [](JobPage* p) {
                 auto* page = qobject_cast<LinesPage*>(p);
                 page->wiring->setChecked(true);
                 page->toChip->setChecked(true);
                 for (const auto& [board, chip] : {std::pair{"A0", "A1"}, std::pair{"A1", "A0"}}) {
                     page->addWire->click();
                     // The click has added its row by the time it returns, so the new row is the
                     // last one. The table takes ownership of the items set on it.
                     const int row = page->wires->rowCount() - 1;
                     page->wires->setItem(row, 0, new QTableWidgetItem(board));
                     page->wires->setItem(row, 1, new QTableWidgetItem(chip));
                 }
             },
             {"lines", "--wire", "A0=A1,A1=A0", "--to-chip"}},
            {"byte order applied", "guess", "swapped", [](JobPage*) {}, {"guess", "--apply"}},
            {"bank of two images",
             "bank",
             "images",
             [](JobPage* p) {
                 // The page's size is not touched, so its starting value has to be the 27C512 that
                 // the command names, or the bytes would differ.
                 auto* page = secondImageMirroredAt8000(p);
                 page->fill->setText(QStringLiteral("00"));
             },
             {"bank", "--size", "27C512", "--fill", "00"},
             "chip.bin"},
            {"bank as the chips of a bus",
             "bank",
             "images",
             [](JobPage* p) {
                 auto* page = secondImageMirroredAt8000(p);
                 page->fill->setText(QStringLiteral("00"));
                 page->ways->setText(QStringLiteral("2"));
             },
             {"bank", "--size", "27C512", "--fill", "00", "--ways", "2"},
             "chip"},
            {"bank as programmer chunks",
             "bank",
             "images",
             [](JobPage* p) {
                 auto* page = secondImageMirroredAt8000(p);
                 // Fill is set on neither side here, so this case also needs the page and the
                 // program to start from the same fill value.
                 page->chunk->setText(QStringLiteral("8000"));
             },
             {"bank", "--size", "27C512", "--chunk", "8000"},
             "chip.bin"},
            {"bank cut into banks",
             "bank",
             "bin",
             [](JobPage* p) {
                 auto* page = qobject_cast<BankPage*>(p);
                 page->cut->setChecked(true);
                 // Read as hex, 4000 is the whole length of rom.bin, so 4 banks make pieces of
                 // 0x1000 bytes.
                 page->size->setCurrentText(QStringLiteral("4000"));
                 page->banks->setText(QStringLiteral("4"));
             },
             {"bank", "--split", "--size", "4000", "--banks", "4"}},
        };
        return list;
    }

    // Declared before bench, so that even without cleanup the workbench would be destroyed first
    // and the folder after it.
    std::unique_ptr<QTemporaryDir> temp;
    QDir dir;
    std::unique_ptr<Workbench> bench;
};

// Supplies main with the application object that widgets need. The .moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(JobPagesTest)
#include "tst_job_pages.moc"
