// The main window: layout, a run through Start with its dialogs, errors, close during a run.

#include "app/form1.h"
#include "app/labeled_edit.h"
#include "app/message_boxes.h"
#include "app/progress_bar.h"
#include "app/radio_group.h"
#include "app/select_dir_dialog.h"
#include "app/xi_button.h"
#include "app/xi_panel.h"
#include "form_test_support.h"
#include "morvane_version.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The explicit length matters for byte data: without it QByteArray would stop at the first zero
// byte. Read as big-endian words the six bytes are 1234, 5678 and 9ABC, and only the last already
// has bit 15 set, so a set-bit run changes two words and leaves one alone.
const QByteArray kSix("\x12\x34\x56\x78\x9A\xBC", 6);

// The state Browse leaves behind, set directly: these tests are about Start.
void pretendBrowsed(TForm1& form, const QString& path, const QString& end) {
    // iBegin is left alone and keeps its starting text "0", so a run covers the bytes from offset
    // 0 up to, but not including, the offset in end. With "6" that is bytes 0 to 5, all of kSix.
    form.iPath->setText(path);
    form.iEnd->setText(end);
    // A new window has iStart disabled, and a disabled button ignores clicks, so without this a
    // simulated click on Start would do nothing. Enabling iBlock also frees iBegin and iEnd inside
    // it, which the tab order test depends on.
    form.iStart->setEnabled(true);
    form.iBlock->setEnabled(true);
}

QStringList itemsOf(const RadioGroup* group) {
    return group->items();
}

} // namespace

// Drives a real TForm1 through simulated clicks and key presses and checks its widgets, message
// boxes and the files it writes. A click on Start returns only when the whole run is over, dialogs
// included, so a test first arms the answers to the dialogs it expects, then clicks, then looks at
// the results. Source files and output share the fixture's directory, which lets a listing of that
// directory prove that nothing was written.
class FormTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init() and cleanup() around each test function and around each row of a
    // data-driven one, so no row sees the window state of the one before. If the QVERIFY fails,
    // the test function itself is not run.
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    void windowAndControlsStartAsLaidOut() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Morvane (v1.1)"));
        QCOMPARE(form->size(), QSize(454, 192));
        // Equal minimum and maximum sizes are what keep the user from resizing the window, which
        // the fixed pixel positions below rely on.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);

        // One expected control: its object name, its direct parent and its rectangle in that
        // parent's coordinates. The parent is checked as well because the same rectangle under
        // another parent would be a different place on screen, and because disabling a parent
        // disables its children.
        struct Placed {
            QWidget* widget;
            const char* name;
            QWidget* parent;
            QRect geometry;
        };
        TForm1& f = *form;
        for (const Placed& p : {
                 // iBack reaches one pixel past the 454 by 192 window on every side, from -1 to
                 // 455 across and -1 to 193 down. iBar is a child of the form and not of iBack,
                 // which is why it can stay enabled while iBack is locked during a run. iAbout
                 // lies over the right end of the tab row: 341 + 20 equals the right edge of
                 // iPages, 6 + 355.
                 Placed{f.iBack, "iBack", &f, {-1, -1, 456, 194}},
                 Placed{f.iPages, "iPages", f.iBack, {6, 46, 355, 110}},
                 Placed{f.iPath, "iPath", f.iBack, {6, 17, 355, 21}},
                 Placed{f.iBrowse, "iBrowse", f.iBack, {368, 17, 79, 25}},
                 Placed{f.iAbout, "iAbout", f.iBack, {341, 46, 20, 20}},
                 Placed{f.iStart, "iStart", f.iBack, {368, 161, 80, 25}},
                 Placed{f.iBlock, "iBlock", f.iBack, {368, 46, 80, 110}},
                 Placed{f.iBegin, "iBegin", f.iBlock, {10, 32, 60, 21}},
                 Placed{f.iEnd, "iEnd", f.iBlock, {10, 80, 60, 21}},
                 Placed{f.iBar, "iBar", &f, {5, 163, 355, 20}},
                 Placed{f.iJob1, "iJob1", f.iTab1, {5, 3, 165, 74}},
                 Placed{f.iMode1, "iMode1", f.iTab1, {177, 3, 165, 74}},
                 Placed{f.iJob2, "iJob2", f.iTab2, {5, 3, 337, 73}},
                 Placed{f.iJob3, "iJob3", f.iTab3, {5, 3, 337, 73}},
                 Placed{f.iJob4, "iJob4", f.iTab4, {5, 3, 337, 73}},
                 Placed{f.iJob5, "iJob5", f.iTab5, {5, 3, 165, 73}},
                 Placed{f.iGroup1, "iGroup1", f.iTab5, {177, 3, 165, 73}},
                 Placed{f.iData1, "iData1", f.iGroup1, {12, 28, 50, 21}},
                 Placed{f.iJob6, "iJob6", f.iTab6, {5, 3, 120, 74}},
                 Placed{f.iMode2, "iMode2", f.iTab6, {132, 3, 120, 74}},
                 Placed{f.iGroup2, "iGroup2", f.iTab6, {259, 3, 83, 74}},
                 Placed{f.iBits, "iBits", f.iGroup2, {12, 29, 61, 21}},
                 Placed{f.iGroup3, "iGroup3", f.iTab7, {177, 3, 165, 74}},
                 Placed{f.iData2, "iData2", f.iGroup3, {12, 17, 60, 21}},
                 Placed{f.iData3, "iData3", f.iGroup3, {12, 44, 60, 21}},
                 Placed{f.iJob7, "iJob7", f.iTab7, {5, 3, 165, 74}},
             }) {
            QCOMPARE(p.widget->objectName(), QString::fromLatin1(p.name));
            // QVERIFY2 prints the control's name on failure; a plain QVERIFY in this loop would
            // not tell which entry was wrong.
            QVERIFY2(p.widget->parentWidget() == p.parent, p.name);
            QVERIFY2(p.widget->geometry() == p.geometry, p.name);
        }

        QStringList tabs;
        for (int i = 0; i < f.iPages->count(); ++i) {
            tabs << f.iPages->tabText(i);
        }
        // The order counts as much as the captions: the tests pick pages by index, and the index
        // is also the first digit of the output suffix, as in rom.bin.101 for Swap at index 1.
        QCOMPARE(tabs, (QStringList{"Bit #15", "Swap", "Negate", "Reverse", "Logic", "Shift",
                                    "Replace"}));
        QCOMPARE(f.iPages->currentIndex(), 0);
        // Item order is part of the contract too, since the item index decides which operation
        // runs. The trailing spaces in "Invert existing value " and "Shift to the Right " belong
        // to the captions and must match exactly.
        QCOMPARE(itemsOf(f.iJob1), (QStringList{"Set Bit #15", "Clear Bit #15"}));
        QCOMPARE(itemsOf(f.iMode1), (QStringList{"Overwrite (default)", "Invert existing value "}));
        QCOMPARE(itemsOf(f.iJob2),
                 (QStringList{"Swap Word (16 Bit Mode)", "Swap Long (32 Bit Mode)"}));
        QCOMPARE(itemsOf(f.iJob3),
                 (QStringList{"Negate Byte (8 Bit Mode)", "Negate Word (16 Bit Mode)",
                              "Negate Long (32 Bit Mode)"}));
        QCOMPARE(itemsOf(f.iJob4),
                 (QStringList{"Byte (8 bit Mode)", "Word (16 Bit Mode)", "Long (32 Bit Mode)"}));
        QCOMPARE(itemsOf(f.iJob5), (QStringList{"\"OR\" Word (16 Bit)", "\"XOR\" Word (16 bit)",
                                                "\"AND\" Word (16 bit)"}));
        QCOMPARE(itemsOf(f.iJob6), (QStringList{"Shift to the Left", "Shift to the Right "}));
        QCOMPARE(itemsOf(f.iMode2), (QStringList{"Logical Shift", "Cyclic Shift"}));
        QCOMPARE(itemsOf(f.iJob7),
                 (QStringList{"Replace Word (16 Bit Mode)", "Replace Long (32 Bit Mode)"}));
        QCOMPARE(f.iJob3->columns(), 2);
        QCOMPARE(f.iJob4->columns(), 2);
        for (RadioGroup* g :
             {f.iJob1, f.iMode1, f.iJob2, f.iJob3, f.iJob4, f.iJob5, f.iJob6, f.iMode2, f.iJob7}) {
            QCOMPARE(g->itemIndex(), 0);
        }
        QCOMPARE(f.iJob1->title(), QStringLiteral("Options"));
        QCOMPARE(f.iMode1->title(), QStringLiteral("Mode"));
        QCOMPARE(f.iGroup1->title(), QStringLiteral("Immediate Data"));
        QCOMPARE(f.iGroup2->title(), QStringLiteral("Bits"));
        QCOMPARE(f.iGroup3->title(), QStringLiteral("Immediate Data"));
        QCOMPARE(f.iBlock->title(), QStringLiteral("Define Block"));
        // The entries run from "1" to "15", so the shift count is the index plus one: index 3
        // means four bits.
        QCOMPARE(f.iBits->count(), 15);
        QCOMPARE(f.iBits->itemText(0), QStringLiteral("1"));
        QCOMPARE(f.iBits->itemText(14), QStringLiteral("15"));
        QCOMPARE(f.iBits->currentIndex(), 0);
        QVERIFY(!f.iBits->isEditable());

        QCOMPARE(f.iPath->text(), QString());
        QCOMPARE(f.iPath->labelText(), QStringLiteral("Open File"));
        QCOMPARE(f.iBegin->labelText(), QStringLiteral("Beginning:"));
        QCOMPARE(f.iEnd->labelText(), QStringLiteral("End:"));
        QCOMPARE(f.iData1->labelText(), QStringLiteral("(Hex)"));
        QCOMPARE(f.iData2->labelText(), QStringLiteral("Old Data (Hex)"));
        QCOMPARE(f.iData3->labelText(), QStringLiteral("New Data (Hex)"));
        for (LabeledEdit* e : {f.iData1, f.iData2, f.iData3, f.iBegin}) {
            QCOMPARE(e->text(), QStringLiteral("0"));
        }
        QCOMPARE(f.iEnd->text(), QStringLiteral("-"));
        QCOMPARE(f.iBegin->hint(), QStringLiteral("(hex)"));
        QCOMPARE(f.iEnd->hint(), QString());
        // Four hex digits are enough for a 16-bit word, eight for a 32-bit long or an offset.
        // iData1 serves the Logic page, which works on words only, hence the shorter limit.
        QCOMPARE(f.iData1->maxTypedLength(), 4);
        for (LabeledEdit* e : {f.iData2, f.iData3, f.iBegin, f.iEnd}) {
            QCOMPARE(e->maxTypedLength(), 8);
        }
        QCOMPARE(f.iBrowse->text(), QStringLiteral("Browse"));
        QCOMPARE(f.iAbout->text(), QStringLiteral("?"));
        QVERIFY(f.iAbout->isBold());
        QCOMPARE(f.iStart->text(), QStringLiteral("Start"));
        QCOMPARE(f.iBrowse->colorScheme(), XiColorScheme::csNeoDesert);
        QCOMPARE(f.iAbout->colorScheme(), XiColorScheme::csNeoGrass);
        QCOMPARE(f.iStart->colorScheme(), XiColorScheme::csNeoRose);

        // Start and the block fields stay locked until a file has been chosen, while Browse, About
        // and the path are usable at once.
        QVERIFY(!f.iStart->isEnabled());
        QVERIFY(!f.iBlock->isEnabled());
        QVERIFY(f.iBack->isEnabled());
        QVERIFY(f.iBrowse->isEnabled() && f.iAbout->isEnabled() && f.iPath->isEnabled());
        QCOMPARE(f.iBar->max(), 100);
        QCOMPARE(f.iBar->position(), 0);
        // The white of the group's caption must not carry over to what is typed in its fields:
        // iBegin, inside the group, keeps the same text colour as iPath outside it.
        QCOMPARE(f.iBlock->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(f.iBegin->palette().color(QPalette::Active, QPalette::Text),
                 f.iPath->palette().color(QPalette::Active, QPalette::Text));
    }

    // Whatever font this machine has, no caption, item, tab or label is cut off.
    void everyTextFitsItsControl() {
        TForm1& f = *form;
        for (int page = 0; page < f.iPages->count(); ++page) {
            // Each page is brought to the front and pending events are handled before measuring,
            // so that the radio buttons have their final geometry; pages in the background may not
            // have been laid out yet.
            f.iPages->setCurrentIndex(page);
            QApplication::processEvents();
            for (QRadioButton* radio : f.iPages->widget(page)->findChildren<QRadioButton*>()) {
                QStyleOptionButton option;
                option.initFrom(radio);
                // The style reports the space left for the caption once the round indicator and
                // its gap are taken off, which is narrower than the button itself.
                const QRect text =
                    radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
                // Blanks at the end of a caption are not visible, so they do not count towards the
                // width it needs.
                const QString shown = radio->text().trimmed();
                QVERIFY2(radio->fontMetrics().horizontalAdvance(shown) <= text.width(),
                         qPrintable(shown));
                QVERIFY2(radio->parentWidget()->contentsRect().contains(radio->geometry()),
                         qPrintable(shown));
            }
        }
        for (QGroupBox* group : f.findChildren<QGroupBox*>()) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            // The style computes the title's rectangle from the text and subControls set above;
            // with an empty text there would be no width to compare.
            const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            const int needed = group->fontMetrics().horizontalAdvance(group->title());
            QVERIFY2(label.width() >= needed && group->rect().contains(label),
                     qPrintable(group->title()));
        }
        for (LabeledEdit* edit : f.findChildren<LabeledEdit*>()) {
            QLabel* label = edit->label();
            QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
            QVERIFY2(label->parentWidget()->rect().contains(label->geometry()),
                     qPrintable(label->text()));
        }
        // iAbout and iPages have the same parent, so the difference of their x values is the
        // button's left edge in iPages coordinates: 341 - 6 = 335. A tab reaching that far would
        // disappear under the button.
        const int aboutLeft = f.iAbout->x() - f.iPages->x();
        for (int i = 0; i < f.iPages->count(); ++i) {
            const QRect tab = f.iPages->tabBar()->tabRect(i);
            QVERIFY2(tab.width() >=
                         f.iPages->tabBar()->fontMetrics().horizontalAdvance(f.iPages->tabText(i)),
                     qPrintable(f.iPages->tabText(i)));
            QVERIFY2(f.iPages->tabBar()->mapTo(f.iPages, tab.topRight()).x() < aboutLeft,
                     qPrintable(f.iPages->tabText(i)));
        }
        for (TXiButton* b : {f.iBrowse, f.iAbout, f.iStart}) {
            QFont font = b->font();
            // A TXiButton keeps its boldness apart from its font, so it is copied into the font
            // before measuring; bold text is usually wider, and the regular font could hide an
            // overflow.
            font.setBold(b->isBold());
            QVERIFY2(QFontMetrics(font).horizontalAdvance(b->text()) < b->width(),
                     qPrintable(b->text()));
        }
        // One pixel of excess is tolerated here.
        QVERIFY(f.iBits->sizeHint().width() <= f.iBits->width() + 1);
    }

    // With Tahoma (Wine's copy, loaded by the window where none is installed) every text is
    // drawn in the window's font at 11 pixels: nothing has to shrink to fit.
    void everyTextIsDrawnInTahomaAt11Pixels() {
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma")) &&
            !QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
            QSKIP("No Tahoma on this system and no Wine copy of it (fonts-wine) to load");
        }
        TForm1& f = *form;
        QCOMPARE(QFontInfo(f.font()).family(), QStringLiteral("Tahoma"));
        for (QWidget* widget : f.findChildren<QWidget*>()) {
            if (widget->window() != &f) {
                continue; // the file dialog has the system's look
            }
            const bool showsText = qobject_cast<QRadioButton*>(widget) != nullptr ||
                                   qobject_cast<QLabel*>(widget) != nullptr ||
                                   qobject_cast<QGroupBox*>(widget) != nullptr ||
                                   qobject_cast<QLineEdit*>(widget) != nullptr ||
                                   qobject_cast<QTabBar*>(widget) != nullptr ||
                                   qobject_cast<TXiButton*>(widget) != nullptr;
            if (!showsText) {
                continue;
            }
            // Widgets that Qt or a compound control creates may have no object name; the class
            // name then at least tells what kind of widget failed.
            const QString name = widget->objectName().isEmpty()
                                     ? QString::fromLatin1(widget->metaObject()->className())
                                     : widget->objectName();
            // pixelSize() is -1 for a font set in points, so this also proves that the size was
            // given in pixels and does not vary with the screen's resolution.
            QVERIFY2(widget->font().pixelSize() == 11, qPrintable(name));
            // QFontInfo tells which font is really used, whereas QFont::family() would just repeat
            // the requested name even after a silent substitution.
            QVERIFY2(QFontInfo(widget->font()).family() == QStringLiteral("Tahoma"),
                     qPrintable(name));
        }
    }

    void tabVisitsTheControlsInOrder() {
        TForm1& f = *form;
        // Starts at the page control, records the focused control and presses Tab, steps times
        // over. Asking for one step more than there are stops makes the list end with its first
        // name, which proves that the order closes into a ring.
        const auto walk = [&f](int steps) {
            QStringList names;
            f.iPages->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < steps; ++i) {
                QWidget* now = QApplication::focusWidget();
                // A radio item stands for its group, the tab row for the page control.
                QWidget* named = qobject_cast<QRadioButton*>(now) != nullptr ||
                                         qobject_cast<QTabBar*>(now) != nullptr
                                     ? now->parentWidget()
                                     : now;
                names << named->objectName();
                QTest::keyClick(now, Qt::Key_Tab);
            }
            return names;
        };
        // Six stops and the return to iPages. iStart, iBegin and iEnd are missing because disabled
        // controls do not take the focus, and a radio group counts as one stop.
        QCOMPARE(walk(7), (QStringList{"iPages", "iJob1", "iMode1", "iPath", "iBrowse", "iAbout",
                                       "iPages"}));
        // Now the locked controls join in, after iAbout. On the Replace page the two data fields
        // come before the radio group, although the group stands to their left.
        pretendBrowsed(f, QString(), QStringLiteral("0"));
        f.iPages->setCurrentIndex(6);
        QCOMPARE(walk(11), (QStringList{"iPages", "iData2", "iData3", "iJob7", "iPath", "iBrowse",
                                        "iAbout", "iStart", "iBegin", "iEnd", "iPages"}));
    }

    void startRunsTheJobAndSavesTheResult() {
        writeBytes(dir.filePath("rom.bin"), kSix);
        pretendBrowsed(*form, dir.filePath("rom.bin"), QStringLiteral("6"));
        answerChooser(dir.path());
        // Both answers have to be armed before the click: the click does not return while a modal
        // dialog is open, so code after it could not close one.
        const auto done = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        // Set Bit #15 turns 1234 into 9234 and 5678 into D678; 9ABC has the bit already and stays,
        // since the mode is Overwrite. The suffix 000 comes from the first page with its first
        // options.
        QCOMPARE(readBytes(dir.filePath("rom.bin.000")), QByteArray("\x92\x34\xD6\x78\x9A\xBC", 6));
        // The result goes to a new file beside the source; the source itself must stay as it was.
        QCOMPARE(readBytes(dir.filePath("rom.bin")), kSix);
        QVERIFY(done->shown);
        QCOMPARE(done->text, QStringLiteral("Done!!!"));
        QCOMPARE(done->title, QStringLiteral("Information"));
        QCOMPARE(done->icon, QMessageBox::Information);
        QVERIFY(form->iBack->isEnabled());
        QCOMPARE(form->targetDir(), dir.path());
        // Six bytes hold three words, and the bar's maximum is one less than that.
        QCOMPARE(form->iBar->max(), 2);

        // Another page and block on the same file; the chooser is offered the last directory.
        form->iPages->setCurrentIndex(1);
        form->iJob2->setItemIndex(1);
        form->iEnd->setText(QStringLiteral("4"));
        QString offered;
        // The lambda writes to a local by reference, which is fine because the dialog opens and
        // closes inside the click below, while offered still exists.
        whenModal<TSelectDirDlg>([&offered](TSelectDirDlg* dialog) {
            offered = dialog->shownDirectory();
            dialog->accept();
        });
        const auto box = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QCOMPARE(QDir(offered), QDir(dir.path()));
        // With the end at 4 only the first long is in the block: 12345678 becomes 78563412, a full
        // reversal of its bytes and not just an exchange of its two words. The bytes 9A BC lie
        // behind the block and are copied unchanged.
        QCOMPARE(readBytes(dir.filePath("rom.bin.101")), QByteArray("\x78\x56\x34\x12\x9A\xBC", 6));
    }

    void everyOptionReachesTheJob() {
        writeBytes(dir.filePath("w"), QByteArray("\x12\x34", 2));
        pretendBrowsed(*form, dir.filePath("w"), QStringLiteral("2"));
        TForm1& f = *form;
        f.iPages->setCurrentIndex(5);
        f.iJob6->setItemIndex(1);
        f.iMode2->setItemIndex(1);
        // Index 3 is the entry "4", so the word is rotated right by four bits: 1234 becomes 4123,
        // the 4 that falls out on the right coming back on the left. A logical shift would give
        // 0123, so the result also proves that iMode2 was read.
        f.iBits->setCurrentIndex(3);
        answerChooser(dir.path());
        const auto shiftDone = closeNextBox();
        QTest::mouseClick(f.iStart, Qt::LeftButton);
        QCOMPARE(readBytes(dir.filePath("w.503")), QByteArray("\x41\x23", 2));
        QVERIFY(shiftDone->shown);

        f.iPages->setCurrentIndex(4);
        f.iJob5->setItemIndex(2);
        f.iData1->setText(QStringLiteral("F00F"));
        answerChooser(dir.path());
        const auto logicDone = closeNextBox();
        QTest::mouseClick(f.iStart, Qt::LeftButton);
        // 1234 AND F00F is 1004. The input is again the untouched source; had the shift changed it
        // to 4123, the result would be 4003.
        QCOMPARE(readBytes(dir.filePath("w.402")), QByteArray("\x10\x04", 2));
        QVERIFY(logicDone->shown);
    }

    void replaceNormalisesItsFieldsFirst() {
        // As longs these bytes are 00001234 and 12340000. The second is there to catch padding on
        // the wrong side: "1234" filled up on the right would match it instead of the first.
        writeBytes(dir.filePath("r"), QByteArray("\x00\x00\x12\x34\x12\x34\x00\x00", 8));
        pretendBrowsed(*form, dir.filePath("r"), QStringLiteral("8"));
        TForm1& f = *form;
        f.iPages->setCurrentIndex(6);
        f.iJob7->setItemIndex(1);
        f.iData2->setText(QStringLiteral("1234"));
        f.iData3->setText(QStringLiteral("5"));
        answerChooser(dir.path());
        const auto box = closeNextBox();
        QTest::mouseClick(f.iStart, Qt::LeftButton);
        // Short entries are filled with zeros on the left to eight digits, and the padded text is
        // put back into the fields, where the user can see what was searched for.
        QCOMPARE(f.iData2->text(), QStringLiteral("00001234"));
        QCOMPARE(f.iData3->text(), QStringLiteral("00000005"));
        // Only the first long equals 00001234 and becomes 00000005. The digits 1234 in the second
        // one are its upper half, so it is no match.
        QCOMPARE(readBytes(dir.filePath("r.601")),
                 QByteArray("\x00\x00\x00\x05\x12\x34\x00\x00", 8));
    }

    void cancelWritesNothing() {
        writeBytes(dir.filePath("rom.bin"), kSix);
        pretendBrowsed(*form, dir.filePath("rom.bin"), QStringLiteral("6"));
        // An empty path makes the helper cancel the chooser. No closeNextBox() is armed, because a
        // cancelled run ends without any message.
        answerChooser(QString());
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"rom.bin"});
        QVERIFY(form->iBack->isEnabled());
        // A directory is remembered only once it has been accepted, so after a cancelled first run
        // there is still none.
        QCOMPARE(form->targetDir(), QString());
    }

    void errorsShowTheBoxAndLeaveTheWindowUsable_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << "missing"
                                 << "6"
                                 << "File not found.";
        // The file "odd" has three bytes while the block asks for six, so the data runs out in the
        // middle of a word.
        QTest::newRow("odd size") << "odd"
                                  << "6"
                                  << "Read beyond end of file.";
        QTest::newRow("empty block") << "rom.bin"
                                     << "0"
                                     << "TProgressBar property out of range.";
        // "-" is what iEnd holds in a new window. It is no hex number and ends in the same error
        // as an empty block.
        QTest::newRow("end not hex") << "rom.bin"
                                     << "-"
                                     << "TProgressBar property out of range.";
    }

    void errorsShowTheBoxAndLeaveTheWindowUsable() {
        QFETCH(QString, file);
        QFETCH(QString, end);
        QFETCH(QString, text);
        writeBytes(dir.filePath("rom.bin"), kSix);
        writeBytes(dir.filePath("odd"), QByteArray("abc"));
        pretendBrowsed(*form, dir.filePath(file), end);
        const auto box = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(box->shown);
        QCOMPARE(box->text, text);
        // Error boxes carry the application's name as title, unlike the closing message of a good
        // run, which says "Information".
        QCOMPARE(box->title, QApplication::applicationDisplayName());
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY(form->iBack->isEnabled());
        // The two files are the ones written above; a third would be output from a run that
        // failed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // The bar is emptied before the source is opened, so a source that cannot be opened leaves
    // no earlier run's bar behind.
    void theBarIsEmptiedBeforeTheSourceIsOpened() {
        writeBytes(dir.filePath("rom.bin"), kSix);
        pretendBrowsed(*form, dir.filePath("rom.bin"), QStringLiteral("6"));
        answerChooser(dir.path());
        const auto done = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(done->shown);
        // The bar keeps its position after a finished run. Without this check the zero at the end
        // would prove nothing, as the bar might have been at zero all along.
        QVERIFY(form->iBar->position() > 0);

        form->iPath->setText(dir.filePath("missing"));
        const auto box = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QCOMPARE(box->text, QStringLiteral("File not found."));
        QCOMPARE(form->iBar->position(), 0);
    }

    // The window takes only regular files and block devices: a FIFO (whose open would wait for
    // a writer for good) or a character device (/dev/zero never ends) is refused before
    // anything is read, as a directory is.
    void sourcesThatAreNoFilesAreRefused_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("character device") << "/dev/zero";
        QTest::newRow("directory") << "dir";
    }

    void sourcesThatAreNoFilesAreRefused() {
        QFETCH(QString, source);
        const QString fifo = dir.filePath("fifo");
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        QVERIFY(QDir(dir.path()).mkdir("dir"));
        // An absolute source such as /dev/zero is used as it stands; the other names are looked up
        // in the test directory, where the FIFO and the subdirectory are made for every row.
        const QString path = source.startsWith(u'/') ? source : dir.filePath(source);
        pretendBrowsed(*form, path, QStringLiteral("6"));

        // Should the window wait in the FIFO's open after all, a writer comes after a while
        // and frees it, so that the test fails instead of hanging.
        std::atomic<bool> over = false;
        std::atomic<bool> wasWaiting = false;
        // Polls every 10 ms until the click has returned or five seconds are up, and touches the
        // FIFO only in the second case. No QVERIFY or QCOMPARE may stand between here and join():
        // a failure returns from the function, and destroying a std::thread that is still joinable
        // ends the program.
        std::thread writer([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!over && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (over) {
                return;
            }
            // Succeeds only while a reader waits in its open.
            const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            // O_NONBLOCK makes the open fail at once when nobody is reading, so a run that was
            // merely slow leaves wasWaiting false. Closing the descriptor again then lets the
            // reader see the end of the data.
            if (fd >= 0) {
                wasWaiting = true;
                ::close(fd);
            }
        });
        const auto box = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        // Set before join(), or the thread would sit out its full five seconds in every passing
        // row.
        over = true;
        writer.join();
        QVERIFY(!wasWaiting);
        QVERIFY(box->shown);
        QCOMPARE(box->text, QStringLiteral("File access denied."));
        QVERIFY(form->iBack->isEnabled());
        // QDir::Files lists neither the subdirectory nor the FIFO, which Qt counts as a system
        // file, so the list is empty unless output was written.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void chooserWithAnEmptyNameFails() {
        writeBytes(dir.filePath("rom.bin"), kSix);
        pretendBrowsed(*form, dir.filePath("rom.bin"), QStringLiteral("6"));
        whenModal<TSelectDirDlg>([](TSelectDirDlg* dialog) {
            // The name field is emptied and the dialog accepted all the same, so the failure comes
            // from using the name and not from a cancel.
            dialog->findChild<QLineEdit*>(TSelectDirDlg::kNameEditName)->clear();
            dialog->accept();
        });
        const auto box = closeNextBox();
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QCOMPARE(box->text, QStringLiteral("Unable to create directory."));
        QVERIFY(form->iBack->isEnabled());
    }

    void errorBoxAddsAFullStopOnlyAfterHigherCodes() {
        // The last character decides: a full stop is added when its code is above that of "."
        // itself. So "k", "5" and "/", the character right after ".", get one, while "!", "-" and
        // "." do not. An empty text stays empty.
        QCOMPARE(errorBoxText(QStringLiteral("Disk full")), QStringLiteral("Disk full."));
        QCOMPARE(errorBoxText(QStringLiteral("I/O error 5")), QStringLiteral("I/O error 5."));
        QCOMPARE(errorBoxText(QStringLiteral("Wait!")), QStringLiteral("Wait!"));
        QCOMPARE(errorBoxText(QStringLiteral("Done.")), QStringLiteral("Done."));
        QCOMPARE(errorBoxText(QStringLiteral("a-")), QStringLiteral("a-"));
        QCOMPARE(errorBoxText(QStringLiteral("path/")), QStringLiteral("path/."));
        QCOMPARE(errorBoxText(QString()), QString());
    }

    void inputIsLockedWhileTheBarStaysLive() {
        writeBytes(dir.filePath("rom.bin"), kSix);
        pretendBrowsed(*form, dir.filePath("rom.bin"), QStringLiteral("6"));
        // Both start with the opposite of what is expected, so the test also fails if the timer
        // never fires during the run.
        bool backEnabled = true;
        bool barEnabled = false;
        // A zero timer fires as soon as events are handled, and here that happens inside the
        // click, while the run is under way. With the form as context object the callback is
        // dropped if the form is destroyed first.
        QTimer::singleShot(0, form.get(), [&] {
            backEnabled = form->iBack->isEnabled();
            barEnabled = form->iBar->isEnabled();
        });
        answerChooser(QString());
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(!backEnabled);
        QVERIFY(barEnabled);
        QVERIFY(form->iBack->isEnabled());
    }

    void closeDuringARunLetsItFinishWritesNothingAndEnds() {
        writeBytes(dir.filePath("rom.bin"), kSix);
        pretendBrowsed(*form, dir.filePath("rom.bin"), QStringLiteral("6"));
        bool stillRunning = false;
        QTimer::singleShot(0, form.get(), [&] {
            // close() during a run does not hide the window at once: right after the call it is
            // still visible and running. It disappears when the run has ended, before the click
            // returns.
            form->close();
            stillRunning = form->isRunning() && form->isVisible();
        });
        // The chooser must not appear; if it does, the test fails rather than hangs.
        bool chooserShown = false;
        whenModal<TSelectDirDlg>([&chooserShown](TSelectDirDlg* dialog) {
            chooserShown = true;
            dialog->reject();
        });
        // No answer to a message box is armed, since a run ended by closing the window finishes
        // without "Done!!!".
        QTest::mouseClick(form->iStart, Qt::LeftButton);
        QVERIFY(stillRunning);
        QVERIFY(!chooserShown);
        QVERIFY(!form->isVisible());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"rom.bin"});
    }

    void aboutShowsFourLines() {
        const auto box = closeNextBox();
        QTest::mouseClick(form->iAbout, Qt::LeftButton);
        QVERIFY(box->shown);
        QCOMPARE(box->title, QStringLiteral("Information"));
        // The lines are separated by a bare carriage return; a line feed anywhere in the text
        // fails the test below.
        const QStringList lines = box->text.split(QChar(u'\r'));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Morvane (v1.1)"));
        QCOMPARE(lines[1], QString(35, u'_'));
        QVERIFY(!box->text.contains(QChar(u'\n')));
        QVERIFY(lines[2].contains(QStringLiteral("Morvane contributors")));
        // The homepage that the metainfo gives too (install_test.sh compares the two).
        QCOMPARE(lines[3], QStringLiteral("Homepage: ") + QString::fromUtf8(morvane::kHomepage));
        QVERIFY(lines[3].startsWith(QStringLiteral("Homepage: https://")));
    }

  private:
    // This has to come before form and dir: members are initialised in the order of declaration,
    // and both refer into it. form refers to the fixture's pointer and not to the window, so it
    // follows when start() puts a new window there for the next test.
    FormFixture fixture;
    std::unique_ptr<TForm1>& form = fixture.form;
    QDir& dir = fixture.dir;
};

QTEST_MAIN(FormTest)
#include "tst_form.moc"
