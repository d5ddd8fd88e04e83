// The workbench around the classic form: the form where it always was, compact mode, the file
// inspector's findings, the byte-order "Use" button, the Checksums page's run, the status strip.

#include "app/checksums_page.h"
#include "app/file_panel.h"
#include "app/form1.h"
#include "app/labeled_edit.h"
#include "app/more_jobs.h"
#include "app/radio_group.h"
#include "app/select_dir_dialog.h"
#include "app/status_strip.h"
#include "app/workbench.h"
#include "app/xi_button.h"
#include "form_test_support.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

namespace {

constexpr int kWaitMs = 30000;

QString sha1Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())
        .toUpper();
}

// A Genesis-like image: the signature at 0x100, NOP code, and the header checksum (the sum of
// the big-endian words from 0x200 on) at 0x18E, right or off by one.
QByteArray genesisImage(bool rightSum) {
    QByteArray image(0x20000, '\0');
    image.replace(0x100, 16, "SEGA MEGA DRIVE ");
    std::uint16_t sum = 0;
    for (int k = 0x200; k < image.size(); k += 2) {
        image[k] = '\x4E';
        image[k + 1] = '\x71';
        sum = static_cast<std::uint16_t>(sum + 0x4E71);
    }
    if (!rightSum) {
        sum = static_cast<std::uint16_t>(sum + 1);
    }
    image[0x18E] = static_cast<char>(sum >> 8);
    image[0x18F] = static_cast<char>(sum & 0xFF);
    return image;
}

QByteArray swapped(QByteArray bytes) {
    for (int k = 0; k + 1 < bytes.size(); k += 2) {
        std::swap(bytes[k], bytes[k + 1]);
    }
    return bytes;
}

// Bytes without structure (xorshift): the guess finds nothing in them and says why at length.
QByteArray noise(int bytes) {
    QByteArray data(bytes, '\0');
    std::uint32_t state = 0x9E3779B9;
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

} // namespace

class WorkbenchTest : public QObject {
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

    // Every control of the form lies where it lies in the form's own window, and the window
    // bears the form's caption.
    void formKeepsItsPlaceAndCoordinates() {
        TForm1 alone;
        alone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&alone));
        TForm1& inside = *bench->form();
        QCOMPARE(inside.geometry(), QRect(0, 0, 454, 192));
        QCOMPARE(bench->windowTitle(), alone.windowTitle());
        QVERIFY(bench->width() > 454 && bench->height() > 192);
        // The controls of the window itself (its dialogs are windows of their own).
        const auto controls = [](QWidget* form) {
            QList<QWidget*> list;
            for (QWidget* w : form->findChildren<QWidget*>()) {
                if (w->window() == form->window()) {
                    list << w;
                }
            }
            return list;
        };
        const QList<QWidget*> ours = controls(&inside);
        const QList<QWidget*> theirs = controls(&alone);
        QCOMPARE(ours.size(), theirs.size());
        for (qsizetype k = 0; k < ours.size(); ++k) {
            QCOMPARE(ours[k]->objectName(), theirs[k]->objectName());
            QCOMPARE(ours[k]->mapTo(bench.get(), QPoint(0, 0)),
                     theirs[k]->mapTo(&alone, QPoint(0, 0)));
            QCOMPARE(ours[k]->size(), theirs[k]->size());
        }
    }

    // Compact mode is the classic window; the choice is remembered.
    void compactModeIsTheClassicWindowAndRemembered() {
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        {
            Workbench first(&settings);
            first.show();
            QVERIFY(!first.isCompact());
            QVERIFY(first.inspector()->isVisible());
            first.compactToggle()->click();
            QVERIFY(first.isCompact());
            QCOMPARE(first.size(), QSize(454, 192));
            QCOMPARE(first.minimumSize(), first.maximumSize());
            QVERIFY(!(first.windowFlags() & Qt::WindowMaximizeButtonHint));
            QVERIFY(!first.inspector()->isVisible() && !first.moreJobs()->isVisible() &&
                    !first.status()->isVisible());
        }
        Workbench second(&settings);
        second.show();
        QVERIFY(second.isCompact());
        QCOMPARE(second.size(), QSize(454, 192));
        second.setCompact(false);
        QVERIFY(second.inspector()->isVisible());
        QVERIFY(second.width() > 454);
    }

    void inspectorShowsWhatTheFileIs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QByteArray>("image"); // what is hashed: the bytes, or a record's image

        const QByteArray right = genesisImage(true);
        const QByteArray wrong = genesisImage(false);
        QTest::newRow("binary") << QByteArray(4096, '\x5A') << "binary"
                                << "1000 bytes (4 KiB) = 2732"
                                << "none recognised"
                                << "no answer" << QByteArray(4096, '\x5A');
        QTest::newRow("headered") << right << "binary"
                                  << "20000 bytes (128 KiB) = 27C010"
                                  << "Genesis: checksum"
                                  << "id" << right;
        QTest::newRow("wrong header") << wrong << "binary"
                                      << "20000 bytes (128 KiB) = 27C010"
                                      << "computed"
                                      << "id" << wrong;
        QTest::newRow("swapped") << swapped(right) << "binary"
                                 << "20000 bytes (128 KiB) = 27C010"
                                 << "bytes swapped: use Swap, Word mode first"
                                 << "swap16" << swapped(right);
        QTest::newRow("mirrored") << right + right << "binary"
                                  << "40000 bytes (256 KiB) = 27C020"
                                  << "Genesis"
                                  << "" << right + right;
        QTest::newRow("hex") << QByteArray(":0400100001020304E2\n:00000001FF\n")
                             << "Intel HEX: 10-13"
                             << "4 bytes fits 2716 (7FC bytes free) (file: 20 bytes)"
                             << ""
                             << "no answer" << QByteArray("\x01\x02\x03\x04");
    }

    // Format, size and part, both hashes, the header and the guess, for each kind of file.
    void inspectorShowsWhatTheFileIs() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, format);
        QFETCH(QString, size);
        QFETCH(QString, header);
        QFETCH(QString, order);
        QFETCH(QByteArray, image);
        const QString path = dir.filePath(QStringLiteral("rom.bin"));
        writeBytes(path, bytes);
        FileInspector& inspector = *bench->inspector();
        QSignalSpy inspected(&inspector, &FileInspector::inspected);
        bench->openFile(path);
        QVERIFY(inspected.wait(kWaitMs));
        QVERIFY2(inspector.inspection().has_value(), qPrintable(inspector.stateValue->text()));
        QCOMPARE(inspector.formatValue->text(), format);
        QCOMPARE(inspector.sizeValue->text(), size);
        QCOMPARE(inspector.crcValue->text(), crc32Of(image).toUpper());
        QCOMPARE(inspector.shaValue->toolTip(), sha1Of(image));
        QVERIFY2(inspector.headerValue->text().contains(header),
                 qPrintable(inspector.headerValue->text()));
        QVERIFY2(inspector.orderValue->text().contains(order),
                 qPrintable(inspector.orderValue->text()));
        QCOMPARE(inspector.fixChecksum->isEnabled(),
                 inspector.headerValue->text().contains(QStringLiteral("computed")));
    }

    // Evidence that quotes text is shown with its quotes, also when it is a single line
    // (which a label would otherwise show as plain text, escapes and all).
    void inspectorShowsQuotedEvidenceAsItReads() {
        const QByteArray text =
            QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(2000).left(65536);
        QByteArray chips;
        for (int start : {0, 1}) {
            for (qsizetype i = start; i < text.size(); i += 2) {
                chips.append(text[i]);
            }
        }
        const QString path = dir.filePath(QStringLiteral("chips.bin"));
        writeBytes(path, chips);
        FileInspector& inspector = *bench->inspector();
        QSignalSpy inspected(&inspector, &FileInspector::inspected);
        bench->openFile(path);
        QVERIFY(inspected.wait(kWaitMs));
        QLabel* evidence = inspector.evidenceValue;
        QVERIFY2(evidence->isVisible() && !evidence->text().contains(QStringLiteral("<br>")),
                 qPrintable(evidence->text()));
        const bool markup =
            evidence->textFormat() == Qt::RichText ||
            (evidence->textFormat() == Qt::AutoText && Qt::mightBeRichText(evidence->text()));
        QVERIFY2(markup, qPrintable(evidence->text()));
        QTextDocument shown;
        shown.setHtml(evidence->text());
        QVERIFY2(shown.toPlainText().startsWith(QStringLiteral("text: \"The quick brown fox")),
                 qPrintable(shown.toPlainText()));
        // Whole in the tooltip, however the panel cut it.
        QVERIFY2(evidence->toolTip().startsWith(QStringLiteral("text: \"The quick brown fox")) &&
                     evidence->toolTip().endsWith(QStringLiteral("(1 run, +60)")),
                 qPrintable(evidence->toolTip()));
    }

    void inspectorShowsEachFindingWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("a verdict of three lines")
            << noise(0x4000) << "no answer: compressed or encrypted data";
        QTest::newRow("a wrapped header and evidence")
            << swapped(genesisImage(true)) << "<b>swap16</b>";
        // Text with its bytes swapped: three quoted runs as evidence, wrapped to four lines.
        QByteArray text;
        while (text.size() < 0x2000) {
            text += "Numbers are hexadecimal with or without 0x; sizes take K and M. ";
        }
        QTest::newRow("four lines of evidence") << swapped(text.left(0x2000)) << "<b>swap16</b>";
    }

    // Every finding's text is whole in the inspector, however many lines it wraps to: no row
    // is given less height than its text takes at its width, nor lies past the inspector.
    void inspectorShowsEachFindingWhole() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, verdict);
        const QString path = dir.filePath(QStringLiteral("rom.bin"));
        writeBytes(path, bytes);
        FileInspector& inspector = *bench->inspector();
        QSignalSpy inspected(&inspector, &FileInspector::inspected);
        bench->openFile(path);
        QVERIFY(inspected.wait(kWaitMs));
        QVERIFY2(inspector.orderValue->text().startsWith(verdict),
                 qPrintable(inspector.orderValue->text()));
        QTest::qWait(0); // the layout after the findings
        const QRect inside = inspector.contentsRect();
        const int buttons = inspector.useOrder->mapTo(&inspector, QPoint(0, 0)).y();
        for (QLabel* value : {inspector.formatValue, inspector.sizeValue, inspector.headerValue,
                              inspector.orderValue, inspector.evidenceValue}) {
            if (!value->isVisible()) {
                continue;
            }
            const QRect at(value->mapTo(&inspector, QPoint(0, 0)), value->size());
            QVERIFY2(value->height() >= value->heightForWidth(value->width()),
                     qPrintable(QStringLiteral("%1: %2 high, its text %3")
                                    .arg(value->accessibleName())
                                    .arg(value->height())
                                    .arg(value->heightForWidth(value->width()))));
            QVERIFY2(inside.contains(at) && at.bottom() < buttons,
                     qPrintable(value->accessibleName()));
        }
    }

    void inspectorChecksALargeImagesHeader_data() {
        QTest::addColumn<std::uint16_t>("stored");
        QTest::addColumn<QString>("header");
        // The image's last word is 0001: a sum that stopped short of it would find 0000.
        QTest::newRow("right") << std::uint16_t{0x0001} << "Genesis: checksum 0001, correct";
        QTest::newRow("wrong") << std::uint16_t{0x0000}
                               << "Genesis: stored checksum 0000, computed checksum 0001";
    }

    // A headered image of 64 MiB (sparse) has its header summed over all of it, as fixsum
    // --check sums it.
    void inspectorChecksALargeImagesHeader() {
        QFETCH(std::uint16_t, stored);
        QFETCH(QString, header);
        constexpr qint64 kBytes = qint64{64} << 20;
        const QString path = dir.filePath(QStringLiteral("big.md"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(kBytes));
            QVERIFY(file.seek(0x100));
            file.write("SEGA MEGA DRIVE ");
            QVERIFY(file.seek(0x18E));
            const char field[] = {static_cast<char>(stored >> 8), static_cast<char>(stored)};
            file.write(field, sizeof field);
            QVERIFY(file.seek(kBytes - 2));
            file.write("\x00\x01", 2);
        }
        FileInspector& inspector = *bench->inspector();
        QSignalSpy inspected(&inspector, &FileInspector::inspected);
        bench->openFile(path);
        QVERIFY(inspected.wait(kWaitMs));
        QCOMPARE(inspector.headerValue->text(), header);
        QCOMPARE(inspector.fixChecksum->isEnabled(), stored != 0x0001);
    }

    // A file taken while another is inspected cancels it: only the second one's findings show.
    void anotherFileCancelsTheInspection() {
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        const QString small = dir.filePath(QStringLiteral("small.bin"));
        writeBytes(big, QByteArray(64 << 20, '\x11'));
        writeBytes(small, QByteArray(16, '\x22'));
        FileInspector& inspector = *bench->inspector();
        QSignalSpy inspected(&inspector, &FileInspector::inspected);
        bench->openFile(big);
        bench->openFile(small);
        QVERIFY(inspected.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!inspector.busy(), kWaitMs);
        QCOMPARE(inspected.size(), 1);
        QCOMPARE(inspector.path(), small);
        QCOMPARE(inspector.crcValue->text(), crc32Of(QByteArray(16, '\x22')).toUpper());
    }

    void inspectorTellsAFileItCannotRead() {
        FileInspector& inspector = *bench->inspector();
        QSignalSpy inspected(&inspector, &FileInspector::inspected);
        inspector.inspect(dir.filePath(QStringLiteral("missing.bin")));
        QVERIFY(inspected.wait(kWaitMs));
        QVERIFY(!inspector.inspection());
        QCOMPARE(inspector.stateValue->text(), QStringLiteral("File not found"));
        QVERIFY(!inspector.copyCrc->isEnabled());
    }

    // "Use" selects the classic page and option that applies the guess, and runs nothing.
    void useSelectsTheClassicPage() {
        const QString path = dir.filePath(QStringLiteral("rom.bin"));
        writeBytes(path, swapped(genesisImage(true)));
        FileInspector& inspector = *bench->inspector();
        QSignalSpy inspected(&inspector, &FileInspector::inspected);
        bench->openFile(path);
        QVERIFY(inspected.wait(kWaitMs));
        bench->form()->iJob2->setItemIndex(1);
        QVERIFY(inspector.useOrder->isEnabled());
        QCOMPARE(inspector.useOrder->text(), QStringLiteral("Use: Swap, Word mode"));
        inspector.useOrder->click();
        QCOMPARE(bench->form()->iPages->currentIndex(), 1);
        QCOMPARE(bench->form()->iJob2->itemIndex(), 0);
        QCOMPARE(dir.entryList(QDir::Files), QStringList{QStringLiteral("rom.bin")});
    }

    // Fix checksum leads to the Checksums page; its run writes the fixed image through the
    // chooser, asks before replacing it, and a No leaves the result as it was.
    void fixChecksumWritesTheFixedImage() {
        const QString path = dir.filePath(QStringLiteral("rom.bin"));
        writeBytes(path, genesisImage(false));
        QDir out(dir.filePath(QStringLiteral("out")));
        QVERIFY(dir.mkdir(QStringLiteral("out")));
        FileInspector& inspector = *bench->inspector();
        QSignalSpy inspected(&inspector, &FileInspector::inspected);
        bench->openFile(path);
        QVERIFY(inspected.wait(kWaitMs));
        inspector.fixChecksum->click();
        MoreJobs& jobs = *bench->moreJobs();
        const MoreJobs::Slot& slot = *jobs.slot("checksums");
        auto* page = qobject_cast<ChecksumsPage*>(slot.page);
        QVERIFY(page->fix->isChecked());
        QPushButton* run = slot.run;
        QLabel* preview = slot.preview;
        QTRY_VERIFY_WITH_TIMEOUT(preview->text().startsWith(QStringLiteral("rom.bin.")), kWaitMs);

        QSignalSpy written(&jobs, &MoreJobs::resultsWritten);
        answerChooser(out.path());
        run->click();
        QVERIFY(written.wait(kWaitMs));
        const QStringList results = out.entryList(QDir::Files);
        QCOMPARE(results.size(), 1);
        QVERIFY2(preview->text().contains(results.front()), qPrintable(preview->text()));
        QCOMPARE(readBytes(out.filePath(results.front())), genesisImage(true));
        QTRY_VERIFY_WITH_TIMEOUT(
            bench->status()->resultValue->text().contains(QStringLiteral("1 words changed")),
            kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);

        // Run again, refusing the replacement (asked once the names are worked out): the result
        // stays as it is, nothing is added.
        writeBytes(out.filePath(results.front()), "kept");
        answerChooser(out.path());
        bool asked = false;
        whenModal<QMessageBox>([&asked](QMessageBox* box) {
            asked = box->windowTitle() == QStringLiteral("Replace?");
            box->button(QMessageBox::No)->click();
        });
        run->click();
        QTRY_VERIFY_WITH_TIMEOUT(asked, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isRunning(), kWaitMs);
        QCOMPARE(run->text(), QStringLiteral("Run"));
        QCOMPARE(readBytes(out.filePath(results.front())), QByteArray("kept"));
        QCOMPARE(out.entryList(QDir::Files | QDir::Hidden), results);
    }

    // The status strip after a Start: the result, the words changed and its CRC-32.
    void statusStripShowsTheClassicResult() {
        const QString path = dir.filePath(QStringLiteral("rom.bin"));
        const QByteArray bytes("\x12\x34\x56\x78\x9A\xBC\xDE\xF0", 8);
        writeBytes(path, bytes);
        bench->openFile(path);
        bench->form()->iPages->setCurrentIndex(1); // Swap, Word
        QSignalSpy summarized(bench->status(), &StatusStrip::summarized);
        answerChooser(dir.path());
        const auto done = closeNextBox();
        bench->form()->iStart->click();
        QVERIFY(summarized.wait(kWaitMs));
        QVERIFY(done->shown);
        const QString text = bench->status()->resultValue->text();
        QVERIFY2(text.contains(QStringLiteral("rom.bin.100")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("4 words changed")), qPrintable(text));
        QVERIFY2(text.contains(crc32Of(swapped(bytes)).toUpper()), qPrintable(text));
        QVERIFY(bench->status()->openFolder->isEnabled());
    }

    // Every control around the form has a name for screen readers, and Tab reaches each.
    void controlsAroundTheFormAreNamedAndReached() {
        QList<QWidget*> around;
        for (QWidget* w : bench->findChildren<QWidget*>()) {
            if (w->focusPolicy() & Qt::TabFocus && w->window() == bench.get() &&
                !bench->form()->isAncestorOf(w) && w != bench->form()) {
                around << w;
            }
        }
        QVERIFY(!around.isEmpty());
        for (QWidget* w : around) {
            const auto* button = qobject_cast<QAbstractButton*>(w);
            QVERIFY2(!w->accessibleName().isEmpty() || (button && !button->text().isEmpty()),
                     qPrintable(w->metaObject()->className() + (":" + w->objectName())));
        }
        // From End the chain goes on into the inspector rather than back to the pages.
        QCOMPARE(bench->form()->iEnd->nextInFocusChain()->window(), bench.get());
        QWidget* next = bench->form()->iEnd;
        QList<QWidget*> reached;
        // Once round the chain (it closes on itself).
        constexpr int kMostWidgets = 2000;
        for (int k = 0; k < kMostWidgets && next->nextInFocusChain() != bench->form()->iEnd; ++k) {
            next = next->nextInFocusChain();
            reached << next;
        }
        for (QWidget* w : around) {
            QVERIFY2(reached.contains(w), qPrintable(w->accessibleName()));
        }
    }

  private:
    std::unique_ptr<QTemporaryDir> temp;
    QDir dir;
    std::unique_ptr<Workbench> bench;
};

QTEST_MAIN(WorkbenchTest)
#include "tst_workbench.moc"
