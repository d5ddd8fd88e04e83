/*
 * Exercises the custom widgets through Qt Test in two ways: some tests grab a widget into an image
 * and compare single pixels, the others send mouse and key events and then read state and signal
 * counts. Pixel checks go through the helpers at the top, exact for edges and borders and tolerant
 * for gradients. Tables of rows come from the _data slots, and the slot of the matching name runs
 * once per row with the values it fetches. Each test builds its own widgets, so no state passes
 * between tests. Tests about focus first wait for their window to become active.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/progress_bar.h"
#include "app/radio_group.h"
#include "app/xi_button.h"
#include "app/xi_panel.h"
#include "job/errors.h"

namespace {

// Gradients are drawn through a colour table, so their pixels may be a step or two off the
// exact interpolation.
constexpr int kGradientTolerance = 2;

// Sampled rows are counted from both ends, so a height of 25 puts the last row at 24 and gives the
// button's gradient 24 steps.
constexpr QSize kButtonSize(80, 25);
constexpr QSize kPanelSize(456, 194);

// Integer interpolation for each channel, where steps must not be zero. The arithmetic is signed,
// so falling channels work, and the division truncates toward zero: red from 0xA6 to 0 at step 97
// of 193 is 166 - 83 = 83.
QRgb lerp(QRgb from, QRgb to, int step, int steps) {
    const auto channel = [&](int a, int b) { return a + (b - a) * step / steps; };
    return qRgb(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)),
                channel(qBlue(from), qBlue(to)));
}

// The tolerance holds for each channel by itself, not for their sum, and alpha is not compared.
bool near(QRgb actual, QRgb expected, int tolerance) {
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// The mask drops the alpha byte, so a grabbed pixel 0xFFA6CAF0 and a literal 0xA6CAF0 both become
// "A6CAF0".
QString hex(QRgb color) {
    return QStringLiteral("%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// Comparing the texts rather than the numbers keeps alpha out of the result and makes a failure
// print readable colours.
#define COMPARE_RGB(actual, expected) QCOMPARE(hex(actual), hex(expected))

// Both arguments are expanded more than once, so pass expressions without side effects.
#define VERIFY_NEAR_RGB(actual, expected)                                                          \
    QVERIFY2(                                                                                      \
        near(actual, expected, kGradientTolerance),                                                \
        qPrintable(QStringLiteral("got %1, expected about %2").arg(hex(actual), hex(expected))))

enum class ButtonState { Normal, MouseOver, Pressed, Disabled, Focused };

// The colours one button state is expected to show: face is the gradient's colour at the top and
// gradient the one at the bottom, border is the outermost pixel line, and light and dark are the
// line just inside it, at top and left and at bottom and right.
struct Look {
    QRgb face, gradient, light, dark, border;
};

} // namespace

// Test table columns need their types known to the meta-type system. The macro has to stand at
// global scope, which is why these lines follow the unnamed namespace instead of sitting in it.
Q_DECLARE_METATYPE(XiColorScheme)
Q_DECLARE_METATYPE(ButtonState)
Q_DECLARE_METATYPE(Look)

class WidgetsTest : public QObject {
    Q_OBJECT

  private slots:
    void panelPaintsGradientInsideRaisedEdge();
    void panelTakesNewColours();

    void buttonLooks_data();
    void buttonLooks();
    void buttonHotTrackingFollowsTheMouse();
    void buttonEnterActivatesOnKeyDown_data();
    void buttonEnterActivatesOnKeyDown();
    void buttonSpaceActivatesOnKeyUp();
    void buttonTakesFocusOnMouseDown();
    void buttonTakesFocusByTab();

    void radioGroupSelectsByIndex();
    void radioGroupFillsColumnsTopToBottom();
    void radioGroupItemsFitWithoutCutting_data();
    void radioGroupItemsFitWithoutCutting();

    void progressBarStartsEmpty();
    void progressBarRefusesNegativeMaximum();
    void progressBarClampsPosition_data();
    void progressBarClampsPosition();
    void progressBarEmptyRangeIsNoBusyIndicator();
};

// The outermost pixels must be a raised edge, white at top and left and grey at bottom and right.
// Corners are not sampled, so the test leaves open which side owns them.
void WidgetsTest::panelPaintsGradientInsideRaisedEdge() {
    TXiPanel panel;
    panel.resize(kPanelSize);
    const QImage image = panel.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    const int mid = w / 2;

    COMPARE_RGB(image.pixel(mid, 0), 0xFFFFFF);
    COMPARE_RGB(image.pixel(0, h / 2), 0xFFFFFF);
    COMPARE_RGB(image.pixel(mid, h - 1), 0x808080);
    COMPARE_RGB(image.pixel(w - 1, h / 2), 0x808080);

    // The gradient is measured over the full height, edge rows included: row y is step y of h - 1.
    // Rows 1 and h - 2 are the outermost ones the edge leaves visible. For h = 194 the middle row
    // is step 97 of 193, about (83, 101, 184).
    VERIFY_NEAR_RGB(image.pixel(mid, 1), lerp(0xA6CAF0, 0x000080, 1, h - 1));
    VERIFY_NEAR_RGB(image.pixel(mid, h / 2), lerp(0xA6CAF0, 0x000080, h / 2, h - 1));
    VERIFY_NEAR_RGB(image.pixel(mid, h - 2), lerp(0xA6CAF0, 0x000080, h - 2, h - 1));
    // Vertical: one row has one colour.
    COMPARE_RGB(image.pixel(1, h / 3), image.pixel(w - 2, h / 3));
}

// Both ends are replaced before the first grab, and a sample close to each end shows that each
// setter reached the painting. Here every channel rises, where the default colours fall.
void WidgetsTest::panelTakesNewColours() {
    TXiPanel panel;
    panel.resize(kPanelSize);
    panel.setStartColor(QColor(0x102030));
    panel.setEndColor(QColor(0xF0E0D0));
    const QImage image = panel.grab().toImage();
    const int h = image.height();
    VERIFY_NEAR_RGB(image.pixel(10, 1), lerp(0x102030, 0xF0E0D0, 1, h - 1));
    VERIFY_NEAR_RGB(image.pixel(10, h - 2), lerp(0x102030, 0xF0E0D0, h - 2, h - 1));
}

// Builds five rows for each of the three schemes, fifteen in all. The disabled look is the same in
// every scheme, and a focused button is expected to look normal apart from its focus rectangle.
void WidgetsTest::buttonLooks_data() {
    QTest::addColumn<XiColorScheme>("scheme");
    QTest::addColumn<ButtonState>("state");
    QTest::addColumn<Look>("look");
    QTest::addColumn<QRgb>("focus"); // 0: no focus rectangle expected

    struct Scheme {
        const char* name;
        XiColorScheme scheme;
        Look normal, over, pressed;
        QRgb focus;
    };
    const Scheme schemes[] = {
        {"desert",
         XiColorScheme::csNeoDesert,
         {0xFFECC6, 0xFFBE37, 0xFFE7B9, 0xE89C00, 0x805600},
         {0xFFE7B3, 0xF0A300, 0xFFDA95, 0xD28E00, 0x805600},
         {0xFFBA2B, 0xFFD277, 0xB77700, 0xFFD98A, 0xA67000},
         0xFF8040},
        {"grass",
         XiColorScheme::csNeoGrass,
         {0xE8F9DD, 0x8EDF5E, 0xDBF5CB, 0x5CB924, 0x376F15},
         {0xD2F2BF, 0x77D83D, 0xCBF0B5, 0x59B423, 0x3D7917},
         {0x83DC4E, 0xA6E680, 0x3E7D17, 0xACE789, 0x397416},
         0x5CB924},
        {"rose",
         XiColorScheme::csNeoRose,
         {0xFFE8E8, 0xFF9595, 0xFFDDDD, 0xFF8282, 0x9D0000},
         {0xFFDFDF, 0xFF7777, 0xFFD7D7, 0xFF6A6A, 0x9D0000},
         {0xFFA6A6, 0xFFB9B9, 0xFF5E5E, 0xFFCECE, 0x9D0000},
         0xFF5E5E},
    };
    const Look disabled{0xEEEEEE, 0xFFFFFF, 0xFFFFFF, 0xD2D2D2, 0x808080};

    for (const Scheme& s : schemes) {
        // Returns a pointer because a lambda with a deduced return type would drop the reference
        // and try to copy the row. The row name joins both parts, as in "desert mouse over".
        const auto row = [&](const char* state) { return &QTest::addRow("%s %s", s.name, state); };
        *row("normal") << s.scheme << ButtonState::Normal << s.normal << QRgb(0);
        *row("mouse over") << s.scheme << ButtonState::MouseOver << s.over << QRgb(0);
        *row("pressed") << s.scheme << ButtonState::Pressed << s.pressed << QRgb(0);
        *row("disabled") << s.scheme << ButtonState::Disabled << disabled << QRgb(0);
        *row("focused") << s.scheme << ButtonState::Focused << s.normal << s.focus;
    }
}

void WidgetsTest::buttonLooks() {
    QFETCH(XiColorScheme, scheme);
    QFETCH(ButtonState, state);
    QFETCH(Look, look);
    QFETCH(QRgb, focus);

    // The line edit takes the focus first, so the button is unfocused in every state but Focused.
    // The window must be active before that, or hasFocus() would stay false.
    QWidget window;
    auto* other = new QLineEdit(&window);
    // Created without a caption, so no text can cover the pixels sampled in the middle.
    auto* button = new TXiButton(&window);
    button->setColorScheme(scheme);
    button->setGeometry(QRect(QPoint(0, 30), kButtonSize));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();

    switch (state) {
    case ButtonState::Normal:
        break;
    case ButtonState::MouseOver: {
        // Delivers the hover directly, without moving the pointer. The button sits at y = 30, so
        // the local point (5, 5) is (5, 35) in the window.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 35), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
        break;
    }
    case ButtonState::Pressed:
        // Sets only the visual state; no press or click is simulated.
        button->setDown(true);
        break;
    case ButtonState::Disabled:
        button->setEnabled(false);
        break;
    case ButtonState::Focused:
        button->setFocus();
        QVERIFY(button->hasFocus());
        break;
    }

    const QImage image = button->grab().toImage();
    const int w = image.width();
    const int h = image.height();
    const int mid = w / 2;

    // Two opposite corners and the middle of each side stand for the whole border line.
    for (const QPoint p : {QPoint(0, 0), QPoint(mid, 0), QPoint(0, h / 2), QPoint(w - 1, h - 1),
                           QPoint(mid, h - 1), QPoint(w - 1, h / 2)}) {
        COMPARE_RGB(image.pixel(p), look.border);
    }
    // For an 80 by 25 button the light points are (1, 1), (40, 1) and (1, 12), and the dark ones
    // (40, 23), (78, 12) and (78, 1). The inner top right corner therefore has to be dark, not
    // light.
    for (const QPoint p : {QPoint(1, 1), QPoint(mid, 1), QPoint(1, h / 2)}) {
        COMPARE_RGB(image.pixel(p), look.light);
    }
    for (const QPoint p : {QPoint(mid, h - 2), QPoint(w - 2, h / 2), QPoint(w - 2, 1)}) {
        COMPARE_RGB(image.pixel(p), look.dark);
    }
    // Rows 2 and h - 3 lie between the inner edge line and the focus rectangle, so the plain
    // gradient is expected there even when focused. For the normal desert button row 2 is step 2
    // of 24, about FFE9BB.
    VERIFY_NEAR_RGB(image.pixel(mid, 2), lerp(look.face, look.gradient, 2, h - 1));
    VERIFY_NEAR_RGB(image.pixel(mid, h - 3), lerp(look.face, look.gradient, h - 3, h - 1));

    // Distance of the focus rectangle from the button's outer edge. At 80 by 25 the sampled
    // points, one in the middle of each side, are (3, 12), (40, 3), (76, 12) and (40, 21).
    constexpr int inset = 3;
    const QPoint focusPoints[] = {QPoint(inset, h / 2), QPoint(mid, inset),
                                  QPoint(w - 1 - inset, h / 2), QPoint(mid, h - 1 - inset)};
    for (const QPoint p : focusPoints) {
        // Without focus the same points must show the bare gradient, which proves that no
        // rectangle was drawn.
        if (focus != 0) {
            COMPARE_RGB(image.pixel(p), focus);
        } else {
            VERIFY_NEAR_RGB(image.pixel(p), lerp(look.face, look.gradient, p.y(), h - 1));
        }
    }
}

void WidgetsTest::buttonHotTrackingFollowsTheMouse() {
    QWidget window;
    window.resize(200, 100);
    auto* button = new TXiButton(QStringLiteral("Start"), &window);
    button->setColorScheme(XiColorScheme::csNeoRose);
    button->setGeometry(QRect(QPoint(50, 30), kButtonSize));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Starting outside the button makes the next move a real entry. The button covers x 50 to 129
    // and y 30 to 54, so (60, 40) is inside. Mouse moves arrive through the event loop, hence the
    // retrying checks.
    QTest::mouseMove(&window, QPoint(5, 5));
    QTRY_VERIFY(!button->isMouseOver());
    QTest::mouseMove(&window, QPoint(60, 40));
    QTRY_VERIFY(button->isMouseOver());
    COMPARE_RGB(button->grab().toImage().pixel(0, 0), 0x9D0000);
    // The inner light line tells the states apart, FFD7D7 when hovered and FFDDDD when normal; the
    // rose border is the same in both and could not.
    COMPARE_RGB(button->grab().toImage().pixel(1, 1), 0xFFD7D7);
    QTest::mouseMove(&window, QPoint(5, 5));
    QTRY_VERIFY(!button->isMouseOver());
    COMPARE_RGB(button->grab().toImage().pixel(1, 1), 0xFFDDDD);
}

void WidgetsTest::buttonEnterActivatesOnKeyDown_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::NoModifier);
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void WidgetsTest::buttonEnterActivatesOnKeyDown() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    TXiButton button(QStringLiteral("Browse"));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    QTest::keyPress(&button, key, modifiers);
    QCOMPARE(clicked.count(), 1);
    // Holding the key repeats its key-down; that must not click again.
    QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QStringLiteral("\r"), true);
    // The event is built by hand to set its auto-repeat flag, the last constructor argument. It is
    // handled before sendEvent returns, so the count below already reflects it, and the release
    // must not add a click either.
    QApplication::sendEvent(&button, &repeat);
    QTest::keyRelease(&button, key, modifiers);
    QCOMPARE(clicked.count(), 1);
}

void WidgetsTest::buttonSpaceActivatesOnKeyUp() {
    TXiButton button(QStringLiteral("Browse"));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    QTest::keyPress(&button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(button.isDown()); // the pressed look while the key is held
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    // A repeated key-down while Space is held must neither click nor count as a release; only the
    // real key-up below completes the click.
    QApplication::sendEvent(&button, &repeat);
    QCOMPARE(clicked.count(), 0);
    QTest::keyRelease(&button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!button.isDown());
}

void WidgetsTest::buttonTakesFocusOnMouseDown() {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* button = new TXiButton(QStringLiteral("Start"), &window);
    button->setGeometry(QRect(QPoint(0, 40), kButtonSize));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QVERIFY(field->hasFocus());

    // Press and release are sent separately so that the state between them can be checked. The
    // line edit holds the focus beforehand, so the button can only have gained it from the press.
    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(button->hasFocus()); // before the click completes
    QCOMPARE(clicked.count(), 0);
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void WidgetsTest::buttonTakesFocusByTab() {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* button = new TXiButton(QStringLiteral("Start"), &window);
    button->setGeometry(QRect(QPoint(0, 40), kButtonSize));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    // The line edit and the button are the window's only children, so Tab can move the focus to
    // the button only if the button accepts focus by keyboard.
    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(button->hasFocus());
}

void WidgetsTest::radioGroupSelectsByIndex() {
    RadioGroup group(QStringLiteral("Options"));
    // The spy is attached before the items are set, so the count of 1 after setItemIndex(2) also
    // shows that filling the group reports no change.
    QSignalSpy changed(&group, &RadioGroup::itemIndexChanged);
    group.setItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    QCOMPARE(group.count(), 3);
    QCOMPARE(group.itemIndex(), -1);

    group.setItemIndex(2);
    QCOMPARE(group.itemIndex(), 2);
    QVERIFY(group.button(2)->isChecked());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toInt(), 2);

    group.button(0)->click();
    QCOMPARE(group.itemIndex(), 0);
    QVERIFY(!group.button(2)->isChecked());

    // An index of -1 means no selection. Every button is looked at, since the index alone could
    // read -1 while one stayed checked.
    group.setItemIndex(-1);
    QCOMPARE(group.itemIndex(), -1);
    for (int i = 0; i < group.count(); ++i) {
        QVERIFY(!group.button(i)->isChecked());
    }
    // Selecting again shows that clearing leaves the group usable, and gives the next setItems() a
    // selection to drop: index 1 would not exist in a list of one item.
    group.setItemIndex(1);
    QCOMPARE(group.itemIndex(), 1);

    group.setItems({QStringLiteral("Alpha")});
    QCOMPARE(group.items(), QStringList{QStringLiteral("Alpha")});
    QCOMPARE(group.itemIndex(), -1);
}

// Three items in two columns need two rows, so items 0 and 1 stack on the left and item 2 starts
// the right column level with item 0. The group is shown first because the positions depend on the
// layout having run.
void WidgetsTest::radioGroupFillsColumnsTopToBottom() {
    RadioGroup group(QStringLiteral("Options"));
    group.setItems({QStringLiteral("Byte"), QStringLiteral("Word"), QStringLiteral("Long")});
    group.setColumns(2);
    group.resize(337, 73);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));

    const QRect first = group.button(0)->geometry();
    const QRect second = group.button(1)->geometry();
    const QRect third = group.button(2)->geometry();
    QCOMPARE(second.left(), first.left());
    QVERIFY(second.top() > first.bottom());
    QCOMPARE(third.top(), first.top());
    QVERIFY(third.left() > first.right());
}

void WidgetsTest::radioGroupItemsFitWithoutCutting_data() {
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("columns");
    // Widths left over beyond what the widest items of the columns need side by side.
    QTest::addColumn<int>("spareWidth");

    const QStringList negate{QStringLiteral("Negate Byte (8 Bit Mode)"),
                             QStringLiteral("Negate Word (16 Bit Mode)"),
                             QStringLiteral("Negate Long (32 Bit Mode)")};
    QTest::newRow("one column") << negate << 1 << 40;
    QTest::newRow("two columns, room to share evenly") << negate << 2 << 200;
    // Even halves would cut the long left column; it must take what it needs.
    QTest::newRow("two columns, uneven")
        << QStringList{QStringLiteral("A rather long first choice"),
                       QStringLiteral("A rather long second choice"), QStringLiteral("C")}
        << 2 << 30;
}

// Works out from the size hints the least width the columns need, adds the row's spare width, and
// checks that the layout gives each item its full hint inside the frame with no overlap.
void WidgetsTest::radioGroupItemsFitWithoutCutting() {
    QFETCH(QStringList, items);
    QFETCH(int, columns);
    QFETCH(int, spareWidth);

    RadioGroup group(QStringLiteral("Options"));
    group.setItems(items);
    group.setColumns(columns);
    // Rounds up: 3 items in 2 columns give (3 + 2 - 1) / 2 = 2 rows.
    const int rows = (group.count() + columns - 1) / columns;
    int needed = 0;
    int rowHeight = 0;
    for (int c = 0; c < columns; ++c) {
        int widest = 0;
        // Column c holds the items from c * rows on, and the last column may be short: with 3
        // items and 2 rows, column 1 covers index 2 alone.
        for (int i = c * rows; i < std::min<int>(group.count(), (c + 1) * rows); ++i) {
            widest = std::max(widest, group.button(i)->sizeHint().width());
            rowHeight = std::max(rowHeight, group.button(i)->sizeHint().height());
        }
        needed += widest;
    }
    const QMargins frame = group.contentsMargins();
    // The margins are added because the hints cover only the buttons, not the group's frame and
    // title. The height gets 10 pixels to spare.
    group.resize(needed + spareWidth + frame.left() + frame.right(),
                 rows * rowHeight + frame.top() + frame.bottom() + 10);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));

    for (int i = 0; i < group.count(); ++i) {
        const QRadioButton* item = group.button(i);
        QVERIFY2(group.contentsRect().contains(item->geometry()), qPrintable(item->text()));
        QVERIFY2(item->width() >= item->sizeHint().width(), qPrintable(item->text()));
        QVERIFY2(item->height() >= item->sizeHint().height(), qPrintable(item->text()));
        // Looking only at earlier items tests each pair once.
        for (int j = 0; j < i; ++j) {
            QVERIFY(!item->geometry().intersects(group.button(j)->geometry()));
        }
    }
}

void WidgetsTest::progressBarStartsEmpty() {
    TProgressBar bar;
    QCOMPARE(bar.max(), 100);
    QCOMPARE(bar.position(), 0);
    QCOMPARE(bar.value(), 0);
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
}

void WidgetsTest::progressBarRefusesNegativeMaximum() {
    TProgressBar bar;
    // Both values differ from the initial 100 and 0, so the checks after the exception can tell an
    // untouched bar from one that was reset.
    bar.setMax(50);
    bar.setPosition(20);
    try {
        bar.setMax(-1);
        QFAIL("a negative maximum was taken");
    } catch (const morvane::JobError& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("TProgressBar property out of range"));
    }
    QCOMPARE(bar.max(), 50);
    QCOMPARE(bar.maximum(), 50);
    QCOMPARE(bar.position(), 20);
}

void WidgetsTest::progressBarClampsPosition_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("shown");
    QTest::newRow("inside") << 100 << 42 << 42;
    QTest::newRow("at maximum") << 100 << 100 << 100;
    QTest::newRow("above maximum") << 100 << 101 << 100;
    QTest::newRow("negative") << 100 << -5 << 0;
    QTest::newRow("empty range") << 0 << 3 << 0;
}

void WidgetsTest::progressBarClampsPosition() {
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(int, shown);
    TProgressBar bar;
    // The maximum is set first, so the position is clamped against the row's own range: 101 of 100
    // becomes 100, -5 becomes 0, and 3 in an empty range becomes 0.
    bar.setMax(max);
    bar.setPosition(position);
    QCOMPARE(bar.position(), shown);
    QCOMPARE(bar.value(), shown);
}

void WidgetsTest::progressBarEmptyRangeIsNoBusyIndicator() {
    TProgressBar bar;
    bar.setPosition(80);
    bar.setMax(10); // a smaller maximum pulls the position along
    QCOMPARE(bar.position(), 10);
    QCOMPARE(bar.value(), 10);
    // From here max() and maximum() differ on purpose: max() reports the 0 that was set, while the
    // range used for drawing must stay wider than nothing.
    bar.setMax(0);
    QCOMPARE(bar.max(), 0);
    QCOMPARE(bar.position(), 0);
    // Equal minimum and maximum would animate as "busy" instead of showing an empty bar.
    QVERIFY(bar.maximum() > bar.minimum());
    QCOMPARE(bar.value(), bar.minimum());
}

// Supplies main() with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(WidgetsTest)
#include "tst_widgets.moc"
