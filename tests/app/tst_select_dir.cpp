/*
 * Drives a modal directory chooser the way a user would and checks what it returns, asks and
 * creates on disk. The static choose() blocks in its own event loop, so a test first arms a
 * timer-based wait that will act on the dialog, then makes the call and checks the outcome. Waits
 * can be nested: the action run on the chooser arms another one for the question box before it
 * presses OK. Other tests build the dialog directly and inspect its child widgets. Each test gets
 * its own temporary tree and home directory, and the process's current directory and HOME are put
 * back afterwards.
 */
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>

#include "app/select_dir_dialog.h"
#include "job/errors.h"
#include "open_watch.h"

namespace {

// Also the unit for proving that a question did not appear: the tests wait five polls, 50 ms,
// before they check.
constexpr int kPollMs = 10;
// Counted in timer ticks, not by a clock: at 10 ms a tick the sum passes this limit on tick 1001,
// at 10010.
constexpr int kGiveUpMs = 10000;

// Runs `action` on the next modal widget of type W once it is the active modal widget. If
// none shows up in time, every modal widget is rejected so the test cannot hang. The waiting
// ends at the latest when `owner` is deleted.
template <typename W>
void onModal(QObject* owner, std::function<void(W*)> action, bool* seen = nullptr) {
    // The wait can only fire inside an event loop, so it must be armed before the call that opens
    // the modal widget and blocks. Whatever `action` captures by reference has to live until the
    // wait has fired or `owner` is gone.
    auto* timer = new QTimer(owner);
    auto waited = std::make_shared<int>(0);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, action, seen] {
        // The cast gives null for a modal widget of another type, so a wait for a QMessageBox
        // armed while the chooser is in front keeps polling until the box covers it.
        if (auto* widget = qobject_cast<W*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, because the action may open a nested event loop in
            // which this timer would otherwise fire again and repeat it.
            timer->stop();
            timer->deleteLater();
            if (seen) {
                *seen = true;
            }
            action(widget);
            return;
        }
        *waited += kPollMs;
        if (*waited > kGiveUpMs) {
            timer->stop();
            timer->deleteLater();
            // Rejecting the front dialog makes the one beneath it the active modal widget, so the
            // loop works down the stack, for example the question box and then the chooser. It
            // ends when no modal QDialog is left.
            while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->reject();
            }
        }
    });
    timer->start();
}

QLineEdit* nameEdit(TSelectDirDlg* dialog) {
    return dialog->findChild<QLineEdit*>(TSelectDirDlg::kNameEditName);
}

// The lookup goes by role rather than by label, so the tests do not depend on the button's text or
// translation.
QAbstractButton* dialogButton(TSelectDirDlg* dialog, QDialogButtonBox::StandardButton which) {
    return dialog->findChild<QDialogButtonBox*>(TSelectDirDlg::kButtonsName)->button(which);
}

// The dialog starts with the shown directory already in the field, so it is cleared first. The
// text then goes in as key events, which the field treats as user input, unlike setText().
void typeName(TSelectDirDlg* dialog, const QString& name) {
    QLineEdit* edit = nameEdit(dialog);
    edit->clear();
    QTest::keyClicks(edit, name);
}

} // namespace

class SelectDirTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void showsTheExpectedParts();
    void startsInAnExistingDirectory_data();
    void startsInAnExistingDirectory();
    void existingDirectoryIsReturnedWithoutQuestion_data();
    void existingDirectoryIsReturnedWithoutQuestion();
    void newNestedDirectoryIsCreatedAfterYes_data();
    void newNestedDirectoryIsCreatedAfterYes();
    void noKeepsTheChooserOpenWithTheName();
    void emptyNameThrows();
    void cancelReturnsNothing_data();
    void cancelReturnsNothing();
    void treeAndDrivesWriteTheName();
    void listsAFolderWithoutOpeningItsFiles();

  private:
    // An optional, so that each test can create a fresh directory in init() and have it removed
    // from disk in cleanup().
    std::optional<QTemporaryDir> temp_;
    std::unique_ptr<QObject> pollers_; // owns the waits for modal widgets of one test
    QString savedCurrent_;
    QByteArray savedHome_;
};

// Qt Test runs this before every test function and, for data-driven ones, before every row, so
// rows never see each other's directories.
void SelectDirTest::init() {
    pollers_ = std::make_unique<QObject>();
    temp_.emplace();
    QVERIFY(temp_->isValid());
    QVERIFY(QDir(temp_->path()).mkpath(QStringLiteral("existing/inner")));
    savedCurrent_ = QDir::currentPath();
    // A home directory of the test's own, apart from the directory the chooser shows.
    QVERIFY(QDir(temp_->path()).mkpath(QStringLiteral("home")));
    // The environment belongs to the whole process, so the old value is kept for cleanup(). The
    // rows that type "~" expect it to lead to the directory set here.
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", temp_->filePath(QStringLiteral("home")).toLocal8Bit());
}

void SelectDirTest::cleanup() {
    // The waits go first: one that never fired, such as a watch for a question that was not asked,
    // still holds references to locals of the test that has ended.
    pollers_.reset();
    // Leaves the temporary tree before it is removed below, since a test may have made a directory
    // inside it the current one.
    QDir::setCurrent(savedCurrent_);
    qputenv("HOME", savedHome_);
    temp_.reset();
}

void SelectDirTest::showsTheExpectedParts() {
    TSelectDirDlg dialog(temp_->path());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Directory"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

    QStringList labels;
    // Collects every label in the dialog, so an additional one fails the comparison as much as a
    // missing one.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text();
    }
    // Sorting makes the check independent of the order in which the children are found. By
    // character code '&' comes before letters, hence "&Files" before "D&rives", and "D&rives"
    // before "Directory".
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("&Directories:"), QStringLiteral("&Files: (*.*)"),
                                  QStringLiteral("D&rives:"), QStringLiteral("Directory &Name:")}));

    auto* buttons = dialog.findChild<QDialogButtonBox*>(TSelectDirDlg::kButtonsName);
    QCOMPARE(buttons->buttons().size(), 2);
    QVERIFY(buttons->button(QDialogButtonBox::Ok));
    QVERIFY(buttons->button(QDialogButtonBox::Cancel));

    auto* drives = dialog.findChild<QComboBox*>(TSelectDirDlg::kDriveListName);
    QVERIFY(drives->count() >= 1);
    QCOMPARE(drives->itemText(0), QDir::rootPath());

    // The files of the shown directory, and only files.
    QFile file(temp_->filePath(QStringLiteral("data.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A second dialog, built once data.bin exists. The temporary directory also holds the folders
    // "existing" and "home" from init(), so a count of 1 shows that folders are left out of the
    // list.
    TSelectDirDlg withFile(temp_->path());
    auto* files = withFile.findChild<QListWidget*>(TSelectDirDlg::kFileListName);
    QCOMPARE(files->count(), 1);
    QCOMPARE(files->item(0)->text(), QStringLiteral("data.bin"));
}

void SelectDirTest::startsInAnExistingDirectory_data() {
    QTest::addColumn<QString>("start"); // relative to the temporary directory, or absolute
    QTest::addColumn<bool>("usesStart");
    QTest::newRow("existing directory") << QStringLiteral("existing/inner") << true;
    QTest::newRow("missing directory") << QStringLiteral("missing") << false;
    QTest::newRow("a file") << QStringLiteral("file.bin") << false;
    QTest::newRow("empty") << QString() << false;
}

void SelectDirTest::startsInAnExistingDirectory() {
    QFETCH(QString, start);
    QFETCH(bool, usesStart);
    // Made for every row, though only the "a file" row uses it: a path that exists but is no
    // directory must be turned down like a missing one.
    QFile file(temp_->filePath(QStringLiteral("file.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The current directory is elsewhere, so both outcomes are told apart.
    QVERIFY(QDir::setCurrent(temp_->filePath(QStringLiteral("existing"))));

    // An empty start has to stay empty. Passed through filePath() it would name the temporary
    // directory itself, which exists, and the row would test something else.
    const QString startPath = start.isEmpty() ? QString() : temp_->filePath(start);
    TSelectDirDlg dialog(startPath);
    // For "missing" the expected directory is the current one, "existing" in the temporary tree.
    // It is read back from QDir so that it has the same form as the path the dialog reports.
    const QString expected = usesStart ? startPath : QDir::currentPath();
    QCOMPARE(dialog.shownDirectory(), expected);
    QCOMPARE(dialog.directoryName(), QDir::toNativeSeparators(expected));
}

void SelectDirTest::existingDirectoryIsReturnedWithoutQuestion_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("typed");  // empty: the directory's full path
    QTest::addColumn<QString>("target"); // relative to the temporary directory
    QTest::newRow("OK button") << false << QString() << QStringLiteral("existing");
    QTest::newRow("Enter in the name field") << true << QString() << QStringLiteral("existing");
    QTest::newRow("~ is the home directory")
        << false << QStringLiteral("~") << QStringLiteral("home");
}

void SelectDirTest::existingDirectoryIsReturnedWithoutQuestion() {
    QFETCH(bool, byEnter);
    QFETCH(QString, typed);
    QFETCH(QString, target);
    target = temp_->filePath(target);
    if (typed.isEmpty()) {
        typed = target;
    }
    bool asked = false;
    onModal<TSelectDirDlg>(pollers_.get(), [&](TSelectDirDlg* dialog) {
        // Armed although no question is expected: if one did appear, it would be recorded in
        // `asked` and dismissed, and the test would fail instead of hanging.
        onModal<QMessageBox>(
            pollers_.get(), [&](QMessageBox* box) { box->reject(); }, &asked);
        typeName(dialog, typed);
        if (byEnter) {
            QTest::keyClick(nameEdit(dialog), Qt::Key_Return);
        } else {
            dialogButton(dialog, QDialogButtonBox::Ok)->click();
        }
    });
    const std::optional<QString> chosen = TSelectDirDlg::choose(nullptr, temp_->path());
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, target);
    QTest::qWait(5 * kPollMs); // a question would have shown by now
    QVERIFY(!asked);
}

void SelectDirTest::newNestedDirectoryIsCreatedAfterYes_data() {
    QTest::addColumn<QString>("typed");  // "@" stands for the temporary directory
    QTest::addColumn<QString>("target"); // relative to the temporary directory
    QTest::newRow("absolute name")
        << QStringLiteral("@/new/deeper/target") << QStringLiteral("new/deeper/target");
    QTest::newRow("name relative to the shown directory")
        << QStringLiteral("new/deeper/target") << QStringLiteral("new/deeper/target");
    QTest::newRow("name below ~/, the home directory")
        << QStringLiteral("~/new/deeper/target") << QStringLiteral("home/new/deeper/target");
    QTest::newRow("~ inside a name is no home")
        << QStringLiteral("new/~/target") << QStringLiteral("new/~/target");
}

void SelectDirTest::newNestedDirectoryIsCreatedAfterYes() {
    QFETCH(QString, typed);
    QFETCH(QString, target);
    typed.replace(QLatin1Char('@'), temp_->path());
    target = temp_->filePath(target);
    QString question;
    QString questionTitle;
    onModal<TSelectDirDlg>(pollers_.get(), [&](TSelectDirDlg* dialog) {
        // Must be armed before OK is pressed, because that click does not return until the
        // question box has been answered.
        onModal<QMessageBox>(pollers_.get(), [&](QMessageBox* box) {
            question = box->text();
            questionTitle = box->windowTitle();
            QCOMPARE(box->buttons().size(), 2);
            QVERIFY(!QFileInfo::exists(target)); // asked before creating
            box->button(QMessageBox::Yes)->click();
        });
        typeName(dialog, typed);
        dialogButton(dialog, QDialogButtonBox::Ok)->click();
    });
    const std::optional<QString> chosen = TSelectDirDlg::choose(nullptr, temp_->path());

    QCOMPARE(question, QStringLiteral("The specified directory does not exist. Create it?"));
    QCOMPARE(questionTitle, QStringLiteral("Confirm"));
    QVERIFY(chosen.has_value());
    QCOMPARE(QDir::cleanPath(*chosen), target);
    QVERIFY(QFileInfo(target).isDir());
    // Nothing named "~" was made in the shown directory.
    QVERIFY(!QFileInfo::exists(temp_->filePath(QStringLiteral("~"))));
}

void SelectDirTest::noKeepsTheChooserOpenWithTheName() {
    const QString target = temp_->filePath(QStringLiteral("not/yet"));
    bool stillOpen = false;
    QString nameAfterNo;
    int questions = 0;
    // Asks twice within one run of the chooser: the first question is answered No, the second is
    // dismissed. Both must leave the chooser open, and only the final reject() lets choose()
    // return, without a value.
    onModal<TSelectDirDlg>(pollers_.get(), [&](TSelectDirDlg* dialog) {
        onModal<QMessageBox>(pollers_.get(), [&](QMessageBox* box) {
            ++questions;
            box->button(QMessageBox::No)->click();
        });
        typeName(dialog, target);
        dialogButton(dialog, QDialogButtonBox::Ok)->click(); // returns once the box is gone
        stillOpen = dialog->isVisible();
        nameAfterNo = nameEdit(dialog)->text();

        // Closing the question box is no Yes either.
        onModal<QMessageBox>(pollers_.get(), [&](QMessageBox* box) {
            ++questions;
            box->reject();
        });
        dialogButton(dialog, QDialogButtonBox::Ok)->click();
        stillOpen = stillOpen && dialog->isVisible();
        dialog->reject();
    });
    const std::optional<QString> chosen = TSelectDirDlg::choose(nullptr, temp_->path());

    QCOMPARE(questions, 2);
    QVERIFY(stillOpen);
    QCOMPARE(nameAfterNo, target);
    QVERIFY(!chosen.has_value());
    QVERIFY(!QFileInfo::exists(target));
    // The parent is checked too, since creating "not/yet" would have to make "not" first.
    QVERIFY(!QFileInfo::exists(temp_->filePath(QStringLiteral("not"))));
}

void SelectDirTest::emptyNameThrows() {
    bool asked = false;
    onModal<TSelectDirDlg>(pollers_.get(), [&](TSelectDirDlg* dialog) {
        onModal<QMessageBox>(
            pollers_.get(), [&](QMessageBox* box) { box->reject(); }, &asked);
        nameEdit(dialog)->clear();
        dialogButton(dialog, QDialogButtonBox::Ok)->click();
    });
    try {
        // The exception has to come out of choose() itself, to the caller; a normal return reaches
        // QFAIL.
        TSelectDirDlg::choose(nullptr, temp_->path());
        QFAIL("an empty name was accepted");
    } catch (const morvane::JobError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unable to create directory"));
    }
    QTest::qWait(5 * kPollMs);
    QVERIFY(!asked);
    QVERIFY(!QApplication::activeModalWidget()); // the chooser has closed
}

void SelectDirTest::cancelReturnsNothing_data() {
    // Each row carries its way of leaving as a function applied to the open dialog, so another way
    // needs only another row.
    QTest::addColumn<std::function<void(TSelectDirDlg*)>>("cancel");
    QTest::newRow("Cancel button") << std::function<void(TSelectDirDlg*)>(
        [](TSelectDirDlg* d) { dialogButton(d, QDialogButtonBox::Cancel)->click(); });
    QTest::newRow("close box") << std::function<void(TSelectDirDlg*)>(
        [](TSelectDirDlg* d) { d->close(); });
    QTest::newRow("Escape") << std::function<void(TSelectDirDlg*)>(
        [](TSelectDirDlg* d) { QTest::keyClick(nameEdit(d), Qt::Key_Escape); });
}

void SelectDirTest::cancelReturnsNothing() {
    QFETCH(std::function<void(TSelectDirDlg*)>, cancel);
    const QString target = temp_->filePath(QStringLiteral("typed"));
    onModal<TSelectDirDlg>(pollers_.get(), [&](TSelectDirDlg* dialog) {
        // A usable new name is typed first, so the test shows that leaving discards it rather than
        // that there was nothing to accept.
        typeName(dialog, target);
        cancel(dialog);
    });
    const std::optional<QString> chosen = TSelectDirDlg::choose(nullptr, temp_->path());
    QVERIFY(!chosen.has_value());
    QVERIFY(!QFileInfo::exists(target));
}

void SelectDirTest::treeAndDrivesWriteTheName() {
    TSelectDirDlg dialog(temp_->path());
    auto* tree = dialog.findChild<QTreeView*>(TSelectDirDlg::kTreeName);
    auto* drives = dialog.findChild<QComboBox*>(TSelectDirDlg::kDriveListName);
    // The tree shows a sorting proxy over the file system model. An index looked up by path
    // belongs to the source model and must be mapped before the tree can use it.
    auto* sorted = qobject_cast<QSortFilterProxyModel*>(tree->model());
    QVERIFY(sorted);
    auto* model = qobject_cast<QFileSystemModel*>(sorted->sourceModel());
    QVERIFY(model);

    const QString inner = temp_->filePath(QStringLiteral("existing/inner"));
    const QModelIndex innerIndex = sorted->mapFromSource(model->index(inner));
    QVERIFY(innerIndex.isValid());
    tree->setCurrentIndex(innerIndex);
    QCOMPARE(dialog.directoryName(), QDir::toNativeSeparators(inner));
    QCOMPARE(dialog.shownDirectory(), inner);

    // A relative name now resolves against the directory selected in the tree.
    onModal<QMessageBox>(pollers_.get(),
                         [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    nameEdit(&dialog)->setText(QStringLiteral("below"));
    // The dialog is not run modally here. accept() is called directly and meets the question for
    // the missing "below", which the wait armed above answers with Yes.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.chosenDirectory(), inner + QStringLiteral("/below"));
    QVERIFY(QFileInfo(inner + QStringLiteral("/below")).isDir());

    drives->setCurrentIndex(0);
    // QComboBox emits activated() only when the user picks an entry, not on setCurrentIndex(), so
    // the signal is sent by hand.
    emit drives->activated(0);
    QCOMPARE(dialog.directoryName(), QDir::toNativeSeparators(QDir::rootPath()));
    QCOMPARE(dialog.shownDirectory(), QDir::rootPath());
}

// The files of the folder shown are listed from its entries: none is opened (Qt's own icons would
// read each one on the window's thread, and a folder of thousands on a slow share would stall it).
void SelectDirTest::listsAFolderWithoutOpeningItsFiles() {
    constexpr int kFiles = 300;
    const QString folder = temp_->filePath(QStringLiteral("roms"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    for (int i = 0; i < kFiles; ++i) {
        QFile file(folder + QStringLiteral("/dump%1.bin").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x55\xAA\x01\x02");
    }
    // Starts after the files are written and closed, so the opens made by this setup are not
    // counted.
    OpenWatch watch(folder);
    QVERIFY(watch.valid());
    {
        TSelectDirDlg dialog(folder);
        dialog.show();
        auto* files = dialog.findChild<QListWidget*>(TSelectDirDlg::kFileListName);
        QCOMPARE(files->count(), kFiles);
        // Until the tree has read the folder, and a while after it for what follows on that.
        auto* model = dialog.findChild<QFileSystemModel*>();
        QVERIFY(model);
        // The model reads folders in the background, hence the retry. One row is expected, "sub":
        // the 300 files belong to the list, not the tree.
        QTRY_VERIFY(model->rowCount(model->index(folder)) == 1);
        QTest::qWait(500);
    }
    // Read after the dialog's scope has ended, so opens made while it was being destroyed would
    // count as well.
    QCOMPARE(watch.fileOpens(), 0);
    // The watch sees an open.
    QFile one(folder + QStringLiteral("/dump0.bin"));
    // Without this check a watch that notices nothing would also report 0 above and the test would
    // pass for no reason.
    QVERIFY(one.open(QIODevice::ReadOnly));
    QCOMPARE(watch.fileOpens(), 1);
}

QTEST_MAIN(SelectDirTest)
#include "tst_select_dir.moc"
