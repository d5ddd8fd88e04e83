// A record file in the main window: End shows its flat image's size, and Start runs the job on
// that image and writes the result in the file's own format, byte for byte as morvane-cli
// writes it.

#include "app/form1.h"
#include "app/labeled_edit.h"
#include "app/select_dir_dialog.h"
#include "app/xi_button.h"
#include "form_test_support.h"

#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

namespace {

// Runs morvane-cli with `arguments`; true when it succeeded.
bool cli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(MORVANE_CLI_PATH), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class FormRecordsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    // The word jobs whose pages take no operand, on an Intel HEX file and an S-record file
    // that lie at 0x8000 and 0x1F000: each result is the command line's.
    void aRecordFileGivesTheCommandLinesResult() {
        QByteArray image;
        for (int i = 0; i < 0x300; ++i) {
            image.append(static_cast<char>((i * 37 + (i >> 4)) & 0xFF));
        }
        writeBytes(dir.filePath("rom.bin"), image);
        QVERIFY(dir.mkdir(QStringLiteral("window")));
        QVERIFY(dir.mkdir(QStringLiteral("cli")));
        const QString window = dir.filePath(QStringLiteral("window"));
        const QString byCli = dir.filePath(QStringLiteral("cli"));
        struct Source {
            const char* name;
            const char* format;
            const char* base;
        };
        const Source sources[] = {{"rom.hex", "ihex", "0x8000"}, {"rom.s28", "srec", "0x1F000"}};
        struct Page {
            int index;
            const char* job;
            const char* code;
        };
        const Page pages[] = {
            {0, "bit15", "000"}, {1, "swap", "100"}, {2, "negate", "200"}, {3, "reverse", "300"}};
        for (const Source& source : sources) {
            const QString path = dir.filePath(QString::fromLatin1(source.name));
            QVERIFY(cli({QStringLiteral("convert"), QStringLiteral("--to"),
                         QString::fromLatin1(source.format), QStringLiteral("--base"),
                         QString::fromLatin1(source.base), dir.filePath(QStringLiteral("rom.bin")),
                         QStringLiteral("-o"), path}));
            form->openFile(path);
            QCOMPARE(form->iEnd->text(), QStringLiteral("300"));
            for (const Page& page : pages) {
                const QString name = QString::fromLatin1(source.name) + QStringLiteral(".") +
                                     QString::fromLatin1(page.code);
                form->iPages->setCurrentIndex(page.index);
                answerChooser(window);
                const auto done = closeNextBox();
                QTest::mouseClick(form->iStart, Qt::LeftButton);
                QVERIFY2(done->shown, qPrintable(name));
                QVERIFY(cli({QString::fromLatin1(page.job), QStringLiteral("--out"), byCli, path}));
                const QByteArray expected = readBytes(byCli + QStringLiteral("/") + name);
                QVERIFY2(expected.startsWith(source.format[0] == 'i' ? ":" : "S"),
                         qPrintable(name));
                QCOMPARE(readBytes(window + QStringLiteral("/") + name), expected);
            }
        }
    }

  private:
    FormFixture fixture;
    std::unique_ptr<TForm1>& form = fixture.form;
    QDir& dir = fixture.dir;
};

QTEST_MAIN(FormRecordsTest)
#include "tst_form_records.moc"
