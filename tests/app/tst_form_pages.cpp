// The window's page table: one row per page in tab order, every job code reachable from the
// pages exactly once, and the job the window hands to its run, read from the fields only once
// the source is open and the block stands.

#include "app/form1.h"
#include "app/form_host.h"
#include "app/form_pages.h"
#include "app/labeled_edit.h"
#include "app/radio_group.h"
#include "app/xi_button.h"
#include "form_test_support.h"
#include "job/errors.h"
#include "job/job_code.h"
#include "ops/words/job_table.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTest>

#include <map>

namespace {

namespace ops = morvane::ops;

void pretendBrowsed(TForm1& form, const QString& path, const QString& end) {
    form.iPath->setText(path);
    form.iEnd->setText(end);
    form.iStart->setEnabled(true);
    form.iBlock->setEnabled(true);
}

// Replace in word mode with data typed in long mode: the forms the fields take when they are
// left differ from what they hold.
void setReplaceFieldsOutOfForm(TForm1& form) {
    form.iPages->setCurrentIndex(ops::kReplace);
    form.iJob7->setItemIndex(1);
    form.iData2->setText(QStringLiteral("1234"));
    form.iData3->setText(QStringLiteral("5"));
}

} // namespace

class FormPagesTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    void oneRowPerPageInTabOrder() {
        const auto pages = formPages();
        QCOMPARE(static_cast<int>(pages.size()), static_cast<int>(ops::kPageCount));
        QCOMPARE(form->iPages->count(), static_cast<int>(ops::kPageCount));
        for (int i = 0; i < ops::kPageCount; ++i) {
            const FormPage& page = pages[static_cast<std::size_t>(i)];
            QCOMPARE(static_cast<int>(page.page), i);
            QCOMPARE(findFormPage(i), &page);
            QCOMPARE(form->iPages->widget(i), (*form).*page.sheet);
            QCOMPARE(form->iPages->widget(i)->objectName(), QString::fromLatin1(page.sheetName));
            RadioGroup* options = (*form).*page.options.field;
            QVERIFY(options != nullptr);
            QCOMPARE(options->parentWidget(), (*form).*page.sheet);
        }
        QCOMPARE(findFormPage(-1), nullptr);
        QCOMPARE(findFormPage(ops::kPageCount), nullptr);
    }

    // Every item and mode of every page, selected on the window, gives one job of the table,
    // and no two selections give the same job.
    void everyJobCodeIsReachedOnce() {
        TForm1& f = *form;
        f.iEnd->setText(QStringLiteral("8"));
        FormHost host(f);
        std::map<std::uint16_t, int> reached;
        for (const FormPage& page : formPages()) {
            f.iPages->setCurrentIndex(page.page);
            RadioGroup* options = f.*page.options.field;
            RadioGroup* mode = page.mode.field != nullptr ? f.*page.mode.field : nullptr;
            for (int option = 0; option < options->count(); ++option) {
                for (int m = 0; m < (mode != nullptr ? mode->count() : 1); ++m) {
                    options->setItemIndex(option);
                    if (mode != nullptr) {
                        mode->setItemIndex(m);
                    }
                    const morvane::WordJob job = host.job(8);
                    ++reached[job.code];
                    const ops::JobEntry* entry = ops::findJob(job.code);
                    QVERIFY2(entry != nullptr, qPrintable(QString::number(job.code, 16)));
                    QCOMPARE(entry->page(), static_cast<int>(page.page));
                    QCOMPARE(QString::fromUtf8(entry->option.data(),
                                               static_cast<qsizetype>(entry->option.size())),
                             options->items().at(option));
                    if (mode != nullptr) {
                        QCOMPARE(QString::fromUtf8(entry->mode.data(),
                                                   static_cast<qsizetype>(entry->mode.size())),
                                 mode->items().at(m));
                    }
                }
            }
        }
        QCOMPARE(reached.size(), ops::jobTable().size());
        for (const ops::JobEntry& entry : ops::jobTable()) {
            QCOMPARE(reached[entry.code], 1);
        }
    }

    void theJobCarriesTheBlockAndTheOperands() {
        TForm1& f = *form;
        FormHost host(f);
        f.iBegin->setText(QStringLiteral("3"));
        f.iEnd->setText(QStringLiteral("100"));

        f.iPages->setCurrentIndex(ops::kLogic);
        f.iData1->setText(QStringLiteral("F00F"));
        morvane::WordJob job = host.job(10);
        // Begin falls back to its word, End is held to the source's words.
        QCOMPARE(job.block, (morvane::ByteRange{2, 10}));
        QCOMPARE(job.operands.data, std::uint16_t{0xF00F});

        f.iPages->setCurrentIndex(ops::kShift);
        f.iBits->setCurrentIndex(3);
        QCOMPARE(host.job(10).operands.shift, 4U);

        setReplaceFieldsOutOfForm(f);
        job = host.job(10);
        QCOMPARE(job.code, morvane::jobCode(ops::kReplace, 1));
        QCOMPARE(job.operands.oldValue, std::uint32_t{0x1234});
        QCOMPARE(job.operands.newValue, std::uint32_t{5});
        // Read as when they are left.
        QCOMPARE(f.iData2->text(), QStringLiteral("00001234"));
        QCOMPARE(f.iData3->text(), QStringLiteral("00000005"));

        f.iEnd->setText(QStringLiteral("2"));
        QVERIFY_THROWS_EXCEPTION(morvane::EmptyBlockError, host.job(10));
    }

    // A source that cannot be opened, or a block that is empty, ends the run before the page's
    // fields are read: the Replace fields keep what they hold.
    void aRunThatEndsEarlyLeavesTheFieldsAsTheyStand_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("end");
        QTest::newRow("missing source") << "missing"
                                        << "8";
        QTest::newRow("empty block") << "r"
                                     << "0";
    }

    void aRunThatEndsEarlyLeavesTheFieldsAsTheyStand() {
        QFETCH(QString, file);
        QFETCH(QString, end);
        writeBytes(dir.filePath("r"), QByteArray("\x00\x00\x12\x34\x12\x34\x00\x00", 8));
        TForm1& f = *form;
        pretendBrowsed(f, dir.filePath(file), end);
        setReplaceFieldsOutOfForm(f);
        const auto box = closeNextBox();
        QTest::mouseClick(f.iStart, Qt::LeftButton);
        QVERIFY(box->shown);
        QCOMPARE(f.iData2->text(), QStringLiteral("1234"));
        QCOMPARE(f.iData3->text(), QStringLiteral("5"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"r"});
    }

  private:
    FormFixture fixture;
    std::unique_ptr<TForm1>& form = fixture.form;
    QDir& dir = fixture.dir;
};

QTEST_MAIN(FormPagesTest)
#include "tst_form_pages.moc"
