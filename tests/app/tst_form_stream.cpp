// The window's streamed run: where the result waits for its directory, that nothing of it is
// left after a cancel, a close or an error, a result copied to another file system, and a source
// that shrinks during the run.

#include "app/form1.h"
#include "app/labeled_edit.h"
#include "app/select_dir_dialog.h"
#include "app/xi_button.h"
#include "app/xi_panel.h"
#include "form_test_support.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

// More than two chunks of the streaming run, and not a multiple of one.
constexpr qsizetype kSourceBytes = (qsizetype{9} << 20) + 6;
const QString kShm = QStringLiteral("/dev/shm");

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(random.generate() & 0xFF);
    }
    return bytes;
}

// The result of "Bit #15" with "Set Bit #15" over the whole file.
QByteArray bit15Set(QByteArray bytes) {
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        bytes[i] = static_cast<char>(bytes[i] | 0x80);
    }
    return bytes;
}

void pretendBrowsed(TForm1& form, const QString& path, qsizetype size) {
    form.iPath->setText(path);
    form.iEnd->setText(QString::number(size, 16).toUpper());
    form.iStart->setEnabled(true);
    form.iBlock->setEnabled(true);
}

// The files this process has open that are results waiting for their directory: unnamed ones
// ("DIR/#INODE (deleted)") and hidden named ones. Their directories, in order.
QStringList parkedDirectories() {
    QStringList found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length =
            ::readlink(fds.filePath(fd).toLocal8Bit().constData(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        const QString path = QString::fromLocal8Bit(target, length);
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString name = path.mid(slash + 1);
        if ((name.startsWith(u'#') && name.endsWith(QStringLiteral(" (deleted)"))) ||
            name.startsWith(QStringLiteral(".morvane-"))) {
            found << path.left(slash);
        }
    }
    return found;
}

// Answers the chooser with `dir` (cancels it when empty), noting where the result waited.
std::shared_ptr<QStringList> answerChooserNotingParked(const QString& dir) {
    auto parked = std::make_shared<QStringList>();
    whenModal<TSelectDirDlg>([dir, parked](TSelectDirDlg* dialog) {
        *parked = parkedDirectories();
        if (dir.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit*>(TSelectDirDlg::kNameEditName)->setText(dir);
        dialog->accept();
    });
    return parked;
}

QStringList entriesOf(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

dev_t deviceOf(const QString& path) {
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_dev : 0;
}

// Keeps even root from creating entries in a directory (the immutable attribute), for as long
// as it lives; nothing when the file system or the process cannot set it.
class Immutable {
  public:
    explicit Immutable(const QString& dir)
        : fd_(::open(dir.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags_ = flags;
            flags |= FS_IMMUTABLE_FL;
            set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~Immutable() {
        if (set_) {
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool isSet() const { return set_; }

  private:
    int fd_;
    int flags_ = 0;
    bool set_ = false;
};

} // namespace

class FormStreamTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        QVERIFY(fixture.start());
        for (const char* sub : {"src", "out", "tmp"}) {
            QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(sub)));
        }
        savedTmpdir = qgetenv("TMPDIR");
        hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("TMPDIR", dir.filePath("tmp").toLocal8Bit());
        source = dir.filePath("src/rom.bin");
        bytes = randomBytes(kSourceBytes, 20);
        writeBytes(source, bytes);
        pretendBrowsed(*form, source, bytes.size());
    }
    void cleanup() {
        if (hadTmpdir) {
            qputenv("TMPDIR", savedTmpdir);
        } else {
            qunsetenv("TMPDIR");
        }
        fixture.stop();
    }

    // The result waits on the file system of the directory chosen last, else beside the source,
    // else in the temporary directory; after a cancel nothing of it is left in any of them.
    void theResultWaitsWhereItWillLikelyGoAndCancelLeavesNothing() {
        const QString out = dir.filePath("out");
        const QString src = dir.filePath("src");
        const QString tmp = dir.filePath("tmp");

        auto parked = answerChooserNotingParked(QString());
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QCOMPARE(*parked, QStringList{src});

        parked = answerChooserNotingParked(out);
        const auto done = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(done->shown);
        QCOMPARE(*parked, QStringList{src});
        QCOMPARE(readBytes(dir.filePath("out/rom.bin.000")), bit15Set(bytes));
        QVERIFY(QFile::remove(dir.filePath("out/rom.bin.000")));

        parked = answerChooserNotingParked(QString());
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QCOMPARE(*parked, QStringList{out});

        // The directory chosen last is gone: beside the source again.
        QVERIFY(QDir(out).removeRecursively());
        parked = answerChooserNotingParked(QString());
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QCOMPARE(*parked, QStringList{src});

        QCOMPARE(entriesOf(src), QStringList{"rom.bin"});
        QCOMPARE(entriesOf(tmp), QStringList());
        QVERIFY(!QDir(out).exists());
        QVERIFY(parkedDirectories().isEmpty());
        QVERIFY(form->iBack->isEnabled());

        // No room beside the source either: the temporary directory.
        const Immutable locked(src);
        if (!locked.isSet()) {
            QSKIP("This file system or process cannot make a directory immutable");
        }
        parked = answerChooserNotingParked(QString());
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QCOMPARE(*parked, QStringList{tmp});
        QCOMPARE(entriesOf(src), QStringList{"rom.bin"});
        QCOMPARE(entriesOf(tmp), QStringList());
        QVERIFY(parkedDirectories().isEmpty());
    }

    // A close during the run: the run ends without the chooser, and nothing is written anywhere.
    void closeDuringTheRunLeavesNoFileAnywhere() {
        // A first result makes "out" the place where the next one waits.
        answerChooserNotingParked(dir.filePath("out"));
        const auto done = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(done->shown);
        QVERIFY(QFile::remove(dir.filePath("out/rom.bin.000")));

        QTimer::singleShot(0, form.get(), [this] { form->close(); });
        bool chooserShown = false;
        const QPointer<QTimer> watcher =
            whenModal<TSelectDirDlg>([&chooserShown](TSelectDirDlg* dialog) {
                chooserShown = true;
                dialog->reject();
            });
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(!chooserShown);
        delete watcher; // so that it cannot answer a later test's chooser
        QVERIFY(!form->isVisible());
        QCOMPARE(entriesOf(dir.filePath("src")), QStringList{"rom.bin"});
        QCOMPARE(entriesOf(dir.filePath("out")), QStringList());
        QCOMPARE(entriesOf(dir.filePath("tmp")), QStringList());
        QVERIFY(parkedDirectories().isEmpty());
    }

    // A target on another file system than the waiting result (a tmpfs) gets a copy, and so
    // does the way back, when the result then waits on the tmpfs.
    void aResultIsCopiedToAnotherFileSystem() {
        if (!QFileInfo(kShm).isDir() || deviceOf(kShm) == deviceOf(dir.path())) {
            QSKIP("No /dev/shm on a file system of its own");
        }
        QTemporaryDir shmDir(kShm + QStringLiteral("/morvane-test-XXXXXX"));
        QVERIFY(shmDir.isValid());
        const QByteArray expected = bit15Set(bytes);

        auto parked = answerChooserNotingParked(shmDir.path());
        auto done = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(done->shown);
        QCOMPARE(*parked, QStringList{dir.filePath("src")});
        QVERIFY(readBytes(shmDir.filePath("rom.bin.000")) == expected);
        QCOMPARE(entriesOf(shmDir.path()), QStringList{"rom.bin.000"});
        QCOMPARE(QFile::permissions(shmDir.filePath("rom.bin.000")), QFile::permissions(source));

        parked = answerChooserNotingParked(dir.filePath("out"));
        done = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(done->shown);
        QCOMPARE(*parked, QStringList{shmDir.path()});
        QVERIFY(readBytes(dir.filePath("out/rom.bin.000")) == expected);
        QCOMPARE(entriesOf(shmDir.path()), QStringList{"rom.bin.000"});
        QCOMPARE(entriesOf(dir.filePath("out")), QStringList{"rom.bin.000"});
        QCOMPARE(entriesOf(dir.filePath("src")), QStringList{"rom.bin"});
        QCOMPARE(entriesOf(dir.filePath("tmp")), QStringList());
    }

    // The size measured at the start is the run's: a source cut shorter meanwhile ends the run
    // with the error of a read past the end, before the chooser, and nothing is written.
    void aSourceThatShrinksEndsTheRunAndWritesNothing() {
        // Cut once the run has measured the source and set the bar, before the job reads on.
        QTimer::singleShot(0, form.get(), [this] {
            QVERIFY(!form->iBack->isEnabled());
            QVERIFY(::truncate(source.toLocal8Bit().constData(), kSourceBytes / 2) == 0);
        });
        bool chooserShown = false;
        const QPointer<QTimer> watcher =
            whenModal<TSelectDirDlg>([&chooserShown](TSelectDirDlg* dialog) {
                chooserShown = true;
                dialog->reject();
            });
        const auto box = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(box->shown);
        QCOMPARE(box->text, QStringLiteral("Read beyond end of file."));
        QVERIFY(!chooserShown);
        delete watcher; // so that it cannot answer a later test's chooser
        QVERIFY(form->iBack->isEnabled());
        QCOMPARE(entriesOf(dir.filePath("src")), QStringList{"rom.bin"});
        QCOMPARE(entriesOf(dir.filePath("tmp")), QStringList());
        QCOMPARE(entriesOf(dir.filePath("out")), QStringList());
    }

  private:
    FormFixture fixture;
    std::unique_ptr<TForm1>& form = fixture.form;
    QDir& dir = fixture.dir;
    QByteArray savedTmpdir;
    bool hadTmpdir = false;
    QString source;
    QByteArray bytes;
};

QTEST_MAIN(FormStreamTest)
#include "tst_form_stream.moc"
