// Browse and the hexadecimal fields of the main window.

#include "app/form1.h"
#include "app/labeled_edit.h"
#include "app/radio_group.h"
#include "app/select_dir_dialog.h"
#include "app/xi_button.h"
#include "form_test_support.h"
#include "open_watch.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <unistd.h>

namespace {

// Chooses `path` in the file dialog, or cancels it when `path` is empty.
void answerFileDialog(const QString& path) {
    whenModal<QFileDialog>([path](QFileDialog* dialog) {
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed as a user would, into the focused name field: the dialog then drops the name it
        // opened with from its selection.
        QApplication::setActiveWindow(dialog);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setFocus(Qt::OtherFocusReason);
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides its accept()
    });
}

// Gives the window back the activation a closed dialog took, as the window system does.
void activate(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

// Moves the focus out of `field` the way a user does: Tab to the next control.
void leaveByTab(LabeledEdit* field) {
    activate(field->window());
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
}

// Chooses Paste in the field's context menu; false when the menu offers no Paste.
bool pasteFromContextMenu(LabeledEdit* field) {
    bool pasted = false;
    QTimer::singleShot(0, [&pasted] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                if (action->text().startsWith(QStringLiteral("&Paste")) && action->isEnabled()) {
                    action->trigger();
                    pasted = true;
                }
            }
            menu->close();
        }
    });
    const QPoint where = field->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, where, field->mapToGlobal(where));
    QApplication::sendEvent(field, &event);
    // The offscreen platform does not give the activation back when a popup closes.
    activate(field->window());
    return pasted;
}

// Types `text` over the whole of `field`, as a user who selects all and types.
void typeOver(LabeledEdit* field, const QString& text) {
    activate(field->window());
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
    QTest::keyClicks(field, text);
}

// The names the dialog lists in `directory` once its model has read them.
QStringList listedNames(QFileDialog* dialog, const QString& directory, int expected) {
    dialog->setDirectory(directory);
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr) {
        return {QStringLiteral("(no list view)")};
    }
    const auto rows = [view] { return view->model()->rowCount(view->rootIndex()); };
    if (!QTest::qWaitFor([rows, expected] { return rows() >= expected; })) {
        return {QStringLiteral("(%1 of %2 names listed in time)").arg(rows()).arg(expected)};
    }
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    }
    names.sort();
    return names;
}

void makeFileOfSize(const QString& path, qint64 size) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.resize(size); // sparse: large sizes cost no disk space
}

} // namespace

class BrowseHexTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    void browseMeasuresTheFile_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty") << qint64(0) << "0"
                               << "";
        QTest::newRow("4096") << qint64(4096) << "1000"
                              << "";
        QTest::newRow("4097") << qint64(4097) << "1001"
                              << "The file size is not a multiple of 2!";
        QTest::newRow("4098") << qint64(4098) << "1002"
                              << "The file size is not a multiple of 4!";
        QTest::newRow("4099") << qint64(4099) << "1003"
                              << "The file size is not a multiple of 2!";
        QTest::newRow("5 GiB + 2") << qint64(5368709122) << "140000002"
                                   << "The file size is not a multiple of 4!";
    }

    void browseMeasuresTheFile() {
        QFETCH(qint64, size);
        QFETCH(QString, digits);
        QFETCH(QString, warning);
        const QString path = dir.filePath("image.bin");
        makeFileOfSize(path, size);
        form->iBegin->setText(QStringLiteral("8000"));
        answerFileDialog(path);
        const auto box = closeNextBox();
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        QCOMPARE(form->iPath->text(), path);
        QCOMPARE(form->iEnd->text(), digits);
        QCOMPARE(form->iEnd->hint(), "File size: " + digits + "(hex)");
        QCOMPARE(form->fileSize(), static_cast<std::uint64_t>(size));
        QVERIFY(form->iStart->isEnabled());
        QVERIFY(form->iBlock->isEnabled());
        QCOMPARE(form->iBegin->text(), QStringLiteral("8000"));
        if (warning.isEmpty()) {
            QVERIFY(!box->shown);
        } else {
            QVERIFY(box->shown);
            QCOMPARE(box->text, warning);
            QCOMPARE(box->title, QStringLiteral("Warning"));
            QCOMPARE(box->icon, QMessageBox::Warning);
        }
    }

    void browseCancelChangesNothing() {
        answerFileDialog(QString());
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        QCOMPARE(form->iPath->text(), QString());
        QCOMPARE(form->iEnd->text(), QStringLiteral("-"));
        QVERIFY(!form->iStart->isEnabled());
        QVERIFY(!form->iBlock->isEnabled());
    }

    // The dialog takes an existing file only: a name of nothing gets an error box that names
    // it, and the dialog stays open; the file taken before stays.
    void aMissingNameIsRefusedWithABoxThatNamesIt() {
        makeFileOfSize(dir.filePath("a"), 4096);
        answerFileDialog(dir.filePath("a"));
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        const QString missing = dir.filePath("not-there");
        bool stayedOpen = false;
        std::shared_ptr<SeenBox> box;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            box = closeNextBox();
            QApplication::setActiveWindow(dialog);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setFocus(Qt::OtherFocusReason);
            name->setText(missing);
            static_cast<QDialog*>(dialog)->accept(); // the box shows, and is closed
            stayedOpen = dialog->isVisible();
            dialog->reject();
        });
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        QVERIFY(box && box->shown);
        QCOMPARE(box->text, QDir::toNativeSeparators(missing) + ": File not found.");
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY(stayedOpen);
        QCOMPARE(form->iPath->text(), dir.filePath("a"));
        QCOMPARE(form->iEnd->text(), QStringLiteral("1000"));
    }

    // A folder typed and entered opens it and leaves the name field, so that the name typed next
    // is that folder's file (not the two texts joined).
    void aTypedFolderThenANameGiveThatFoldersFile() {
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        makeFileOfSize(dir.filePath("sub/rom.bin"), 8);
        for (const QString& folder : {QStringLiteral("sub"), QStringLiteral("sub/"),
                                      QDir::toNativeSeparators(dir.filePath("sub"))}) {
            whenModal<QFileDialog>([&](QFileDialog* dialog) {
                dialog->setDirectory(dir.path());
                QApplication::setActiveWindow(dialog);
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name->setFocus(Qt::OtherFocusReason);
                name->clear();
                QTest::keyClicks(name, folder);
                QTest::keyClick(name, Qt::Key_Return);
                QTest::keyClicks(name, QStringLiteral("rom.bin"));
                QTest::keyClick(name, Qt::Key_Return);
                if (dialog->isVisible()) {
                    dialog->reject();
                }
            });
            QTest::mouseClick(form->iBrowse, Qt::LeftButton);
            QCOMPARE(form->iPath->text(), QDir::toNativeSeparators(dir.filePath("sub/rom.bin")));
            QCOMPARE(form->iEnd->text(), QStringLiteral("8"));
        }
    }

    // The dialog lists a folder from its entries: none of its files is opened on the way.
    void theDialogOpensNoFileToListIt() {
        constexpr int kFiles = 300;
        for (int i = 0; i < kFiles; ++i) {
            makeFileOfSize(dir.filePath(QStringLiteral("dump%1.bin").arg(i)), 4);
        }
        OpenWatch watch(dir.path());
        QVERIFY(watch.valid());
        QStringList listed;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            listed = listedNames(dialog, dir.path(), kFiles);
            QTest::qWait(500); // what follows on the listing
            dialog->reject();
        });
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        QCOMPARE(listed.size(), kFiles);
        QCOMPARE(watch.fileOpens(), 0);
    }

    void theSecondBrowseShowsTheFirstChoice() {
        makeFileOfSize(dir.filePath("first.bin"), 8);
        answerFileDialog(dir.filePath("first.bin"));
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        QStringList offered;
        whenModal<QFileDialog>([&offered](QFileDialog* dialog) {
            offered = dialog->selectedFiles();
            dialog->reject();
        });
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        QCOMPARE(offered, QStringList{dir.filePath("first.bin")});
        QCOMPARE(form->OpenDialog1->windowTitle(), QStringLiteral("Open File"));
        QCOMPARE(form->OpenDialog1->nameFilters(), QStringList{"Any File (*.*)"});
        QCOMPARE(form->OpenDialog1->fileMode(), QFileDialog::ExistingFile);
    }

    // "Any File" for *.* lists every file, names without a dot included.
    void theFilterListsEveryFile() {
        makeFileOfSize(dir.filePath("FLASHDUMP"), 8);
        makeFileOfSize(dir.filePath("dump.bin"), 8);
        QStringList listed;
        QString filterShown;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            listed = listedNames(dialog, dir.path(), 2);
            filterShown = dialog->selectedNameFilter();
            dialog->reject();
        });
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        QCOMPARE(listed, (QStringList{"FLASHDUMP", "dump.bin"}));
        QCOMPARE(filterShown, QStringLiteral("Any File (*.*)"));
    }

    // The dialog opens on the name taken last; a cancelled one leaves nothing behind.
    void aCancelledBrowseChangesNothing() {
        QVERIFY(QDir(dir.path()).mkdir("elsewhere"));
        const auto typeAndCancel = [this](const QString& name) {
            whenModal<QFileDialog>([this, name](QFileDialog* dialog) {
                dialog->setDirectory(dir.filePath("elsewhere"));
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                dialog->reject();
            });
            QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        };
        const auto offered = [this] {
            QString name;
            QString directory;
            whenModal<QFileDialog>([&name, &directory](QFileDialog* dialog) {
                name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                directory = dialog->directory().path();
                dialog->reject();
            });
            QTest::mouseClick(form->iBrowse, Qt::LeftButton);
            return std::pair{name, directory};
        };

        typeAndCancel(QStringLiteral("typed-first"));
        QCOMPARE(offered().first, QString());

        makeFileOfSize(dir.filePath("first.bin"), 8);
        answerFileDialog(dir.filePath("first.bin"));
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        typeAndCancel(QStringLiteral("other.bin"));
        QCOMPARE(offered(), std::pair(QStringLiteral("first.bin"), dir.path()));
        QCOMPARE(form->iPath->text(), dir.filePath("first.bin"));
    }

    // A click on a page tab takes the focus, so the field being edited is left first.
    void clickingAPageTabLeavesTheField() {
        makeFileOfSize(dir.filePath("f"), 4096);
        answerFileDialog(dir.filePath("f"));
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        TForm1& f = *form;
        QTabBar* tabs = f.iPages->tabBar();

        typeOver(f.iBegin, QStringLiteral("7"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(f.iPages->currentIndex(), 1);
        QCOMPARE(f.iBegin->text(), QStringLiteral("4"));

        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(4).center());
        typeOver(f.iData1, QStringLiteral("a"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(5).center());
        QCOMPARE(f.iPages->currentIndex(), 5);
        QCOMPARE(f.iData1->text(), QStringLiteral("000A"));
    }

    // Begin and End are unsigned offsets of up to 64 bits: files of 2 GiB, 4 GiB and more keep
    // their whole size as the block, and typed offsets past 2 GiB are no negative numbers.
    void blocksOfFilesOfTwoGiBAndMore_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("endLeft");
        QTest::addColumn<QString>("beginTyped");
        QTest::addColumn<QString>("beginLeft");
        QTest::addColumn<QString>("endTyped");
        QTest::addColumn<QString>("endTypedLeft");
        QTest::newRow("3 GiB") << qint64(0xC0000000) << "C0000000"
                               << "C0000000"
                               << "bfffffff"
                               << "BFFFFFFC"
                               << "80000000"
                               << "C0000000";
        QTest::newRow("5 GiB + 2") << qint64(0x140000002) << "140000002"
                                   << "140000000"
                                   << "FFFFFFFF"
                                   << "FFFFFFFC"
                                   << "FFFFFFFF"
                                   << "100000000";
    }

    void blocksOfFilesOfTwoGiBAndMore() {
        QFETCH(qint64, size);
        QFETCH(QString, end);
        QFETCH(QString, endLeft);
        QFETCH(QString, beginTyped);
        QFETCH(QString, beginLeft);
        QFETCH(QString, endTyped);
        QFETCH(QString, endTypedLeft);
        makeFileOfSize(dir.filePath("big"), size); // sparse
        answerFileDialog(dir.filePath("big"));
        const auto box = closeNextBox();
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        TForm1& f = *form;
        QCOMPARE(f.iEnd->text(), end);
        leaveByTab(f.iEnd);
        QCOMPARE(f.iEnd->text(), endLeft);

        typeOver(f.iBegin, beginTyped);
        QTest::keyClick(f.iBegin, Qt::Key_Tab); // into End
        QCOMPARE(f.iBegin->text(), beginLeft);
        f.iEnd->selectAll();
        QTest::keyClicks(f.iEnd, endTyped);
        QTest::keyClick(f.iEnd, Qt::Key_Tab);
        QCOMPARE(f.iEnd->text(), endTypedLeft);
    }

    // A path typed over the one measured last is measured when the field is left, as Browse
    // measures the file it takes.
    void aTypedPathIsMeasuredWhenLeft() {
        const QString twelve = dir.filePath("twelve.bin");
        const QString twenty = dir.filePath("twenty.bin");
        writeBytes(twelve, QByteArray(12, '\x01'));
        writeBytes(twenty, QByteArray(20, '\x01'));
        makeFileOfSize(dir.filePath("odd.bin"), 4098);
        answerFileDialog(twelve);
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        TForm1& f = *form;
        QCOMPARE(f.iEnd->text(), QStringLiteral("C"));

        // Start takes the focus on mouse-down, so the new file is measured before the run.
        typeOver(f.iPath, twenty);
        QVERIFY(QDir(dir.path()).mkdir("out"));
        answerChooser(dir.filePath("out"));
        const auto done = closeNextBox();
        QTest::mouseClick(f.iStart, Qt::LeftButton);
        QCOMPARE(f.iEnd->text(), QStringLiteral("14"));
        QCOMPARE(f.iEnd->hint(), QStringLiteral("File size: 14(hex)"));
        QVERIFY(done->shown);
        QByteArray changed;
        for (int word = 0; word < 10; ++word) {
            changed += QByteArray("\x81\x01", 2);
        }
        QCOMPARE(readBytes(dir.filePath("out/twenty.bin.000")), changed);

        // A size that is not a multiple of 4 is warned about, once.
        typeOver(f.iPath, dir.filePath("odd.bin"));
        const auto warning = closeNextBox();
        leaveByTab(f.iPath);
        QVERIFY(warning->shown);
        QCOMPARE(warning->text, QStringLiteral("The file size is not a multiple of 4!"));
        QCOMPARE(f.iEnd->text(), QStringLiteral("1002"));
        const auto again = closeNextBox();
        leaveByTab(f.iPath);
        QVERIFY(!again->shown);

        // A name that names no file, or a directory, is left as typed; nothing is measured.
        for (const QString& path : {dir.filePath("missing"), dir.path()}) {
            typeOver(f.iPath, path);
            leaveByTab(f.iPath);
            QCOMPARE(f.iPath->text(), path);
            QCOMPARE(f.iEnd->text(), QStringLiteral("1002"));
        }
    }

    // A typed path whose size draws the warning, then a click on Start: the press leaves the
    // path field and so shows the warning, which takes the release; the run starts once the
    // warning is closed, as after any click on Start. A button held until after the box has
    // closed runs once as well.
    void aClickOnStartThatDrawsTheWarningRuns_data() {
        QTest::addColumn<bool>("heldThroughTheBox");
        QTest::newRow("released while the warning shows") << false;
        QTest::newRow("held until the warning has closed") << true;
    }

    void aClickOnStartThatDrawsTheWarningRuns() {
        QFETCH(bool, heldThroughTheBox);
        const QString first = dir.filePath("first.bin");
        const QString odd = dir.filePath("odd.bin");
        writeBytes(first, QByteArray(4, '\x01'));
        writeBytes(odd, QByteArray("\x00\x01\x02\x03\x04\x05", 6));
        answerFileDialog(first);
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        TForm1& f = *form;
        typeOver(f.iPath, odd);
        QVERIFY(QDir(dir.path()).mkdir("out"));
        answerChooser(dir.filePath("out"));

        // Real mouse events through the window, which the open box blocks as it blocks the
        // user's.
        QWindow* window = f.windowHandle();
        const QPoint onStart = f.iStart->mapTo(&f, f.iStart->rect().center());
        QSignalSpy clicks(f.iStart, &TXiButton::clicked);
        QString warning;
        std::shared_ptr<SeenBox> done;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            warning = box->text();
            if (!heldThroughTheBox) {
                QTest::mouseRelease(window, Qt::LeftButton, {}, onStart);
            }
            done = closeNextBox();
            box->accept();
        });
        QTest::mousePress(window, Qt::LeftButton, {}, onStart);
        QCOMPARE(warning, QStringLiteral("The file size is not a multiple of 4!"));
        if (heldThroughTheBox) {
            QTest::mouseRelease(window, Qt::LeftButton, {}, onStart);
        }
        QTRY_VERIFY(done && done->shown);
        QCOMPARE(done->text, QStringLiteral("Done!!!"));
        QCOMPARE(readBytes(dir.filePath("out/odd.bin.000")),
                 QByteArray("\x80\x01\x82\x03\x84\x05", 6));
        QTest::qWait(50); // a second run would have started by now
        QCOMPARE(clicks.count(), 1);
        QVERIFY(!f.iStart->isDown());
    }

    void hexFieldsTakeOnlyHexDigits() {
        form->iBlock->setEnabled(true);
        for (LabeledEdit* field :
             {form->iData1, form->iData2, form->iData3, form->iBegin, form->iEnd}) {
            form->iPages->setCurrentIndex(field == form->iData1 ? 4 : 6);
            field->setFocus(Qt::OtherFocusReason);
            field->clear();
            QTest::keyClicks(field, QStringLiteral("aG- 9z"));
            QTest::keyClick(field, Qt::Key_Return);
            QKeyEvent control(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier,
                              QStringLiteral("\x16"));
            QApplication::sendEvent(field, &control);
            QTest::keyClicks(field, QStringLiteral("F"));
            QCOMPARE(field->text(), QStringLiteral("a9F"));
            QTest::keyClick(field, Qt::Key_Backspace);
            QCOMPARE(field->text(), QStringLiteral("a9"));
            QTest::keyClick(field, Qt::Key_Home);
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClick(field, Qt::Key_End);
            QTest::keyClick(field, Qt::Key_Left);
            QTest::keyClicks(field, QStringLiteral("b"));
            QCOMPARE(field->text(), QStringLiteral("b9"));
        }
        form->iData1->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(form->iData1, QStringLiteral("cdef"));
        QCOMPARE(form->iData1->text().size(), 4);
        // The program may write more than a field lets the user type.
        form->iEnd->setText(QStringLiteral("140000002"));
        QCOMPARE(form->iEnd->text(), QStringLiteral("140000002"));
    }

    // The context menu offers Paste; it drops what the key filter drops, so that what the
    // field shows is what it holds.
    void contextMenuPasteIsFilteredAsTyping() {
        form->iBlock->setEnabled(true);
        QApplication::clipboard()->setText(QStringLiteral("0x1G2 -3\n"));
        for (LabeledEdit* field :
             {form->iData1, form->iData2, form->iData3, form->iBegin, form->iEnd}) {
            form->iPages->setCurrentIndex(field == form->iData1 ? 4 : 6);
            field->setFocus(Qt::OtherFocusReason);
            field->clear();
            QVERIFY(pasteFromContextMenu(field));
            QCOMPARE(field->text(), QStringLiteral("0123"));
        }
        // The path field takes any text.
        form->iPath->clear();
        QVERIFY(pasteFromContextMenu(form->iPath));
        QCOMPARE(form->iPath->text(), QStringLiteral("0x1G2 -3\n"));
    }

    void leavingAFieldNormalisesIt() {
        TForm1& f = *form;
        f.iPages->setCurrentIndex(4);
        f.iData1->setText(QStringLiteral("abc"));
        leaveByTab(f.iData1);
        QCOMPARE(f.iData1->text(), QStringLiteral("0ABC"));

        f.iPages->setCurrentIndex(6);
        f.iData2->setText(QStringLiteral("1"));
        leaveByTab(f.iData2);
        QCOMPARE(f.iData2->text(), QStringLiteral("0001"));
        f.iJob7->setItemIndex(1);
        QCOMPARE(f.iData2->text(), QStringLiteral("0001")); // a mode change alone re-pads nothing
        f.iData3->setText(QStringLiteral("12345"));
        leaveByTab(f.iData3);
        QCOMPARE(f.iData3->text(), QStringLiteral("00012345"));

        // A press on a gradient button takes the focus and so leaves the field first.
        f.iData2->setText(QStringLiteral("00000000"));
        f.iData2->setFocus(Qt::OtherFocusReason);
        QTest::mousePress(f.iAbout, Qt::LeftButton);
        QCOMPARE(f.iData2->text(), QStringLiteral("0"));
        QTest::mouseRelease(f.iAbout, Qt::LeftButton, {}, QPoint(-50, -50));

        // Text written by the program runs no handler.
        f.iData3->setText(QStringLiteral("ff"));
        QApplication::processEvents();
        QCOMPARE(f.iData3->text(), QStringLiteral("ff"));
    }

    void blockBoundsFollowTheMeasuredSize() {
        makeFileOfSize(dir.filePath("f"), 4098);
        answerFileDialog(dir.filePath("f"));
        const auto box = closeNextBox();
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        TForm1& f = *form;
        struct Row {
            LabeledEdit* field;
            const char* begin;
            const char* before;
            const char* after;
        };
        for (const Row& row :
             {Row{f.iBegin, nullptr, "FFFF", "FFC"}, Row{f.iBegin, nullptr, "7", "4"},
              Row{f.iEnd, "FFC", "FFFF", "1002"}, Row{f.iEnd, "FFC", "FFC", "1000"},
              Row{f.iEnd, "0", "FFFFFFFF", "1002"}, Row{f.iEnd, "10", "", "14"}}) {
            if (row.begin != nullptr) {
                f.iBegin->setText(QString::fromLatin1(row.begin));
            }
            row.field->setText(QString::fromLatin1(row.before));
            leaveByTab(row.field);
            QCOMPARE(row.field->text(), QString::fromLatin1(row.after));
        }
    }

    void aTinyFileGetsBeginZero() {
        makeFileOfSize(dir.filePath("two"), 2);
        answerFileDialog(dir.filePath("two"));
        const auto box = closeNextBox();
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        form->iBegin->setText(QStringLiteral("80000000"));
        leaveByTab(form->iBegin);
        QCOMPARE(form->iBegin->text(), QStringLiteral("0"));
        leaveByTab(form->iEnd);
        QCOMPARE(form->iEnd->text(), QStringLiteral("2"));
    }

    // The whole job by mouse and keyboard: Browse, type the block, Start, choose, done.
    void aWholeJobThroughTheWindow() {
        const QString source = dir.filePath("rom.bin");
        writeBytes(source, QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B", 12));
        answerFileDialog(source);
        QTest::mouseClick(form->iBrowse, Qt::LeftButton);
        activate(form.get());
        TForm1& f = *form;
        QCOMPARE(f.iEnd->text(), QStringLiteral("C"));

        QTest::mouseClick(f.iPages->tabBar(), Qt::LeftButton, {},
                          f.iPages->tabBar()->tabRect(1).center());
        QCOMPARE(f.iPages->currentIndex(), 1);
        QRadioButton* longMode = f.iJob2->button(1);
        QTest::mouseClick(longMode, Qt::LeftButton, {},
                          QPoint(longMode->height(), longMode->height() / 2));
        QCOMPARE(f.iJob2->itemIndex(), 1);
        f.iBegin->setFocus(Qt::MouseFocusReason);
        f.iBegin->selectAll();
        QTest::keyClicks(f.iBegin, QStringLiteral("5"));
        QTest::keyClick(f.iBegin, Qt::Key_Tab); // into iEnd
        f.iEnd->selectAll();
        QTest::keyClicks(f.iEnd, QStringLiteral("b"));
        QCOMPARE(f.iBegin->text(), QStringLiteral("4"));

        const QString out = dir.filePath("out/sub");
        std::shared_ptr<SeenBox> done;
        whenModal<TSelectDirDlg>([out, &done](TSelectDirDlg* dialog) {
            dialog->findChild<QLineEdit*>(TSelectDirDlg::kNameEditName)->setText(out);
            whenModal<QMessageBox>([&done](QMessageBox* question) {
                question->button(QMessageBox::Yes)->click();
                done = closeNextBox();
            });
            dialog->accept();
        });
        QTest::mouseClick(f.iStart, Qt::LeftButton); // leaves iEnd first: B becomes 8
        QCOMPARE(f.iEnd->text(), QStringLiteral("8"));
        QVERIFY2(done && done->shown, done ? qPrintable(done->text) : "no box");
        QCOMPARE(readBytes(out + "/rom.bin.101"),
                 QByteArray("\x00\x01\x02\x03\x07\x06\x05\x04\x08\x09\x0A\x0B", 12));
        QCOMPARE(done->text, QStringLiteral("Done!!!"));
    }

  private:
    FormFixture fixture;
    std::unique_ptr<TForm1>& form = fixture.form;
    QDir& dir = fixture.dir;
};

QTEST_MAIN(BrowseHexTest)
#include "tst_browse_hex.moc"
