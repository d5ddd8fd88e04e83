#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "app/labeled_edit.h"
#include "app/xi_button.h"

namespace {

constexpr int kGap = 3;
constexpr QRect kFieldGeometry(10, 32, 60, 21);

// The filter the window puts on its hexadecimal fields: digits, A-F in either case and
// backspace pass; everything else is dropped.
void hexOnly(QChar& ch) {
    const bool hexDigit =
        (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F') || (ch >= u'a' && ch <= u'f');
    if (!hexDigit && ch != u'\b') {
        ch = QChar();
    }
}

void sendTyped(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// A window with the field under test, a second field and a button that takes the focus on
// mouse-down, as the main window has them.
struct FocusFixture {
    QWidget window;
    LabeledEdit* field = new LabeledEdit(&window);
    QLineEdit* next = new QLineEdit(&window);
    TXiButton* button = new TXiButton(QStringLiteral("Start"), &window);
    int leaves = 0;

    FocusFixture() {
        field->setGeometry(kFieldGeometry);
        next->setGeometry(10, 80, 60, 21);
        button->setGeometry(100, 80, 80, 25);
        field->setLeaveHook([this] { ++leaves; });
        window.resize(200, 120);
    }

    bool showWithFocusInField() {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) {
            return false;
        }
        field->setFocus();
        return field->hasFocus();
    }
};

} // namespace

Q_DECLARE_METATYPE(LabeledEdit::LabelPosition)

class LabeledEditTest : public QObject {
    Q_OBJECT

  private slots:
    void labelSitsBesideField_data();
    void labelSitsBesideField();
    void labelIsASiblingThatFollowsVisibility();
    void labelAndFieldGoInEitherOrder();

    void typedLengthLimitsTypingOnly();
    void pasteKeyRespectsTheLimit();

    void hookSeesTypedCharacters();
    void hookDiscardsCharacters();
    void hookMayReplaceCharacters();
    void hookNeverSeesEditingKeys();
    void hookDiscardsPasteKey();
    void contextMenuPastePassesTheHook();
    void programTextRunsNoHook();

    void leaveHookRunsWhenFocusMovesOn_data();
    void leaveHookRunsWhenFocusMovesOn();
    void leaveHookIgnoresWindowDeactivation();
    void leaveHookIgnoresPopupMenu();
    void leaveHookRunsFromCode();

    void hintIsTheToolTip();
};

void LabeledEditTest::labelSitsBesideField_data() {
    QTest::addColumn<LabeledEdit::LabelPosition>("side");
    QTest::newRow("above") << LabeledEdit::LabelPosition::Above;
    QTest::newRow("right") << LabeledEdit::LabelPosition::Right;
}

void LabeledEditTest::labelSitsBesideField() {
    QFETCH(LabeledEdit::LabelPosition, side);
    QWidget parent;
    auto* field = new LabeledEdit(&parent);
    field->setLabelText(QStringLiteral("Beginning:"));
    field->setLabelPosition(side);

    const auto verifyPlacement = [&](const QRect& f) {
        const QRect l = field->label()->geometry();
        QVERIFY(l.width() >= field->label()->sizeHint().width());
        if (side == LabeledEdit::LabelPosition::Above) {
            QCOMPARE(l.left(), f.left());
            QCOMPARE(l.bottom() + 1 + kGap, f.top());
        } else {
            QCOMPARE(l.left(), f.right() + 1 + kGap);
            QVERIFY(std::abs(l.center().y() - f.center().y()) <= 1); // centred
        }
    };

    field->setGeometry(kFieldGeometry);
    verifyPlacement(kFieldGeometry);
    if (QTest::currentTestFailed()) {
        return;
    }
    // The label moves with the field and with its own size, also while shown.
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const QRect moved(40, 60, 50, 25);
    field->setGeometry(moved);
    verifyPlacement(moved);
    if (QTest::currentTestFailed()) {
        return;
    }
    field->setLabelText(QStringLiteral("A much longer label text"));
    verifyPlacement(moved);
}

void LabeledEditTest::labelIsASiblingThatFollowsVisibility() {
    QWidget parent;
    auto* field = new LabeledEdit(&parent);
    field->setLabelText(QStringLiteral("End:"));
    QCOMPARE(field->label()->parentWidget(), &parent);
    QCOMPARE(field->label()->buddy(), field);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QVERIFY(field->label()->isVisible());
    field->hide();
    QVERIFY(!field->label()->isVisible());
    field->show();
    QVERIFY(field->label()->isVisible());

    QWidget other;
    field->setParent(&other);
    QCOMPARE(field->label()->parentWidget(), &other);
}

// The label passes its last events through the field's filter while it is destroyed; in the
// sanitizer build a look at the half-destroyed label from there is a finding that fails this.
void LabeledEditTest::labelAndFieldGoInEitherOrder() {
    QWidget parent;
    auto* field = new LabeledEdit(&parent);
    field->setLabelText(QStringLiteral("Beginning:"));
    const QPointer<QLabel> label = field->label();
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    delete field;
    QVERIFY(label.isNull()); // the field takes its label with it

    // A label deleted first leaves a field that still works without it.
    auto* bare = new LabeledEdit(&parent);
    bare->setLabelText(QStringLiteral("End:"));
    delete bare->label();
    QCOMPARE(bare->label(), nullptr);
    QCOMPARE(bare->labelText(), QString());
    bare->setLabelText(QStringLiteral("Again:"));
    bare->setGeometry(kFieldGeometry);
    QCOMPARE(bare->geometry(), kFieldGeometry);
}

void LabeledEditTest::typedLengthLimitsTypingOnly() {
    LabeledEdit field;
    field.setMaxTypedLength(8);

    QTest::keyClicks(&field, QStringLiteral("123456789A"));
    QCOMPARE(field.text(), QStringLiteral("12345678"));

    // The program may write more than may be typed; typing cannot add to it.
    field.setText(QStringLiteral("123456789"));
    QCOMPARE(field.text(), QStringLiteral("123456789"));
    QTest::keyClicks(&field, QStringLiteral("A"));
    QCOMPARE(field.text(), QStringLiteral("123456789"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClicks(&field, QStringLiteral("B"));
    QCOMPARE(field.text(), QStringLiteral("1234567B"));

    // Typing over a selection replaces it, so the selected characters count as free.
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("CD"));
    QCOMPARE(field.text(), QStringLiteral("CD"));
}

void LabeledEditTest::pasteKeyRespectsTheLimit() {
    LabeledEdit field;
    field.setMaxTypedLength(4);
    field.setText(QStringLiteral("12"));
    field.end(false);
    QApplication::clipboard()->setText(QStringLiteral("ABCDEF"));
    sendTyped(&field, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCOMPARE(field.text(), QStringLiteral("12AB"));
}

void LabeledEditTest::hookSeesTypedCharacters() {
    LabeledEdit field;
    QString seen;
    field.setKeyPressHook([&](QChar& ch) { seen += ch; });

    QTest::keyClicks(&field, QStringLiteral("aZ- "));
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Escape);
    sendTyped(&field, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCOMPARE(seen, QStringLiteral("aZ- \b\r\x1b\x16"));
}

void LabeledEditTest::hookDiscardsCharacters() {
    LabeledEdit field;
    field.setKeyPressHook(hexOnly);

    QTest::keyClicks(&field, QStringLiteral("1G- z\tfA"));
    QCOMPARE(field.text(), QStringLiteral("1fA"));
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(field.text(), QStringLiteral("1fA"));
    QTest::keyClick(&field, Qt::Key_Backspace); // passed by the hook
    QCOMPARE(field.text(), QStringLiteral("1f"));
}

void LabeledEditTest::hookMayReplaceCharacters() {
    LabeledEdit field;
    field.setMaxTypedLength(3);
    field.setKeyPressHook([](QChar& ch) { ch = ch.toUpper(); });
    QTest::keyClicks(&field, QStringLiteral("abcd"));
    QCOMPARE(field.text(), QStringLiteral("ABC"));
}

void LabeledEditTest::hookNeverSeesEditingKeys() {
    LabeledEdit field;
    QString seen;
    field.setKeyPressHook([&](QChar& ch) {
        seen += ch;
        hexOnly(ch);
    });
    field.setText(QStringLiteral("1234"));
    field.end(false);
    seen.clear();

    QTest::keyClick(&field, Qt::Key_Left);
    QTest::keyClick(&field, Qt::Key_Left);
    QTest::keyClick(&field, Qt::Key_Delete);
    QCOMPARE(field.text(), QStringLiteral("124"));
    QTest::keyClick(&field, Qt::Key_Home);
    QTest::keyClick(&field, Qt::Key_Delete);
    QCOMPARE(field.text(), QStringLiteral("24"));
    QTest::keyClick(&field, Qt::Key_End);
    QTest::keyClick(&field, Qt::Key_Right);
    QTest::keyClicks(&field, QStringLiteral("5"));
    QCOMPARE(field.text(), QStringLiteral("245"));
    // Some platforms give Delete the text "\x7f"; it still deletes and is not typed.
    field.home(false);
    sendTyped(&field, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    QCOMPARE(field.text(), QStringLiteral("45"));
    QCOMPARE(seen, QStringLiteral("5"));
}

void LabeledEditTest::hookDiscardsPasteKey() {
    LabeledEdit field;
    field.setKeyPressHook(hexOnly);
    field.setText(QStringLiteral("12"));
    QApplication::clipboard()->setText(QStringLiteral("AB"));
    sendTyped(&field, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCOMPARE(field.text(), QStringLiteral("12"));

    // Without a filter the same key pastes, so it was the hook that stopped it.
    field.setKeyPressHook({});
    sendTyped(&field, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCOMPARE(field.text(), QStringLiteral("12AB"));
}

void LabeledEditTest::contextMenuPastePassesTheHook() {
    FocusFixture f;
    QVERIFY(f.showWithFocusInField());
    f.field->setKeyPressHook(hexOnly);
    f.field->setMaxTypedLength(4);
    f.field->setText(QStringLiteral("1"));
    f.field->end(false);
    QApplication::clipboard()->setText(QStringLiteral("x-a yz2\b3F"));

    bool pasted = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu) {
            for (QAction* action : menu->actions()) {
                if (action->text().startsWith(QStringLiteral("&Paste"))) {
                    action->trigger();
                    pasted = true;
                }
            }
            menu->close();
        }
    });
    const QPoint where = f.field->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, where, f.field->mapToGlobal(where));
    QApplication::sendEvent(f.field, &event);

    QVERIFY(pasted);
    // Filtered as typing is (backspace passes the hook but types nothing), then held to the
    // limit.
    QCOMPARE(f.field->text(), QStringLiteral("1a23"));
    // The offscreen platform does not give the activation back when a popup closes.
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QVERIFY(f.field->hasFocus());
    QCOMPARE(f.leaves, 0); // the menu does not leave the field
}

void LabeledEditTest::programTextRunsNoHook() {
    FocusFixture f;
    int keys = 0;
    f.field->setKeyPressHook([&](QChar&) { ++keys; });
    QVERIFY(f.showWithFocusInField());
    f.field->setText(QStringLiteral("G-!"));
    f.field->setText(QString());
    QCOMPARE(keys, 0);
    QCOMPARE(f.leaves, 0);
}

void LabeledEditTest::leaveHookRunsWhenFocusMovesOn_data() {
    QTest::addColumn<std::function<void(FocusFixture&)>>("moveFocus");
    QTest::addColumn<QString>("target");
    QTest::newRow("Tab") << std::function<void(FocusFixture&)>([](FocusFixture& f) {
        QTest::keyClick(f.field, Qt::Key_Tab);
    }) << QStringLiteral("next");
    QTest::newRow("Backtab") << std::function<void(FocusFixture&)>([](FocusFixture& f) {
        QTest::keyClick(f.field, Qt::Key_Backtab, Qt::ShiftModifier);
    }) << QStringLiteral("button");
    QTest::newRow("mouse-down on a button")
        << std::function<void(FocusFixture&)>(
               [](FocusFixture& f) { QTest::mousePress(f.button, Qt::LeftButton); })
        << QStringLiteral("button");
    QTest::newRow("click into another field")
        << std::function<void(FocusFixture&)>(
               [](FocusFixture& f) { QTest::mouseClick(f.next, Qt::LeftButton); })
        << QStringLiteral("next");
}

void LabeledEditTest::leaveHookRunsWhenFocusMovesOn() {
    QFETCH(std::function<void(FocusFixture&)>, moveFocus);
    QFETCH(QString, target);
    FocusFixture f;
    f.next->setObjectName(QStringLiteral("next"));
    f.button->setObjectName(QStringLiteral("button"));
    QWidget* focusSeenByHook = nullptr;
    f.field->setLeaveHook([&] {
        ++f.leaves;
        focusSeenByHook = QApplication::focusWidget();
    });
    QVERIFY(f.showWithFocusInField());

    moveFocus(f);
    QCOMPARE(f.leaves, 1);
    QVERIFY(focusSeenByHook);
    QCOMPARE(focusSeenByHook->objectName(), target);

    // Moving on from the other control does not leave the field again.
    f.field->setFocus();
    QCOMPARE(f.leaves, 1);
    f.next->setFocus();
    QCOMPARE(f.leaves, 2);
    f.button->setFocus();
    QCOMPARE(f.leaves, 2);
}

void LabeledEditTest::leaveHookIgnoresWindowDeactivation() {
    FocusFixture f;
    QVERIFY(f.showWithFocusInField());

    QWidget otherWindow;
    auto* otherField = new QLineEdit(&otherWindow);
    otherWindow.move(300, 300);
    otherWindow.show();
    otherWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
    QVERIFY(otherField->hasFocus());
    QCOMPARE(f.leaves, 0);

    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QVERIFY(f.field->hasFocus());
    QCOMPARE(f.leaves, 0);
}

void LabeledEditTest::leaveHookIgnoresPopupMenu() {
    FocusFixture f;
    QVERIFY(f.showWithFocusInField());
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    menu.popup(f.field->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    menu.close();
    QTRY_VERIFY(f.field->hasFocus());
    QCOMPARE(f.leaves, 0);
}

void LabeledEditTest::leaveHookRunsFromCode() {
    LabeledEdit field;
    int leaves = 0;
    field.setLeaveHook([&] { ++leaves; });
    field.runLeaveHook();
    QCOMPARE(leaves, 1);
    field.setLeaveHook({});
    field.runLeaveHook(); // no hook: nothing happens
    QCOMPARE(leaves, 1);
}

void LabeledEditTest::hintIsTheToolTip() {
    LabeledEdit field;
    field.setHint(QStringLiteral("File size: 1002(hex)"));
    QCOMPARE(field.toolTip(), QStringLiteral("File size: 1002(hex)"));
    QCOMPARE(field.hint(), QStringLiteral("File size: 1002(hex)"));
}

QTEST_MAIN(LabeledEditTest)
#include "tst_labeled_edit.moc"
