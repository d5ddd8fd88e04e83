#include "app/labeled_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Keys whose event carries text on some platforms but which move the cursor or the focus
// or delete rather than type; the field handles them without asking the key-press hook.
bool typesCharacter(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default:
        return !event.text().isEmpty();
    }
}

bool allPrintable(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.isPrint(); });
}

// The paste entry of the line edit's standard context menu: newer Qt versions name it, older
// ones show the paste shortcut after a tab in its text.
QAction* findPasteAction(const QMenu& menu) {
    const QString shortcut =
        QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu.actions()) {
        if (action->objectName() == QLatin1String("edit-paste") ||
            (!shortcut.trimmed().isEmpty() && action->text().endsWith(shortcut))) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

LabeledEdit::LabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {
    label_->setBuddy(this);
    label_->installEventFilter(this);
    // Dropped text would bypass the typing limit; the field takes text by typing and pasting.
    setAcceptDrops(false);
    placeLabel();
}

LabeledEdit::~LabeledEdit() {
    // The label's teardown still sends events through this filter; unhook it first, so that
    // no event of a half-destroyed label reaches a half-destroyed field.
    if (QLabel* const label = label_.data()) {
        label->removeEventFilter(this);
        label_.clear();
        delete label;
    } // else the parent has already deleted it
}

QString LabeledEdit::labelText() const {
    return label_ ? label_->text() : QString();
}

void LabeledEdit::setLabelText(const QString& text) {
    if (label_) {
        label_->setText(text);
    }
    placeLabel();
}

void LabeledEdit::setLabelPosition(LabelPosition position) {
    labelPosition_ = position;
    placeLabel();
}

void LabeledEdit::setMaxTypedLength(int length) {
    maxTypedLength_ = std::max(0, length);
}

void LabeledEdit::runLeaveHook() {
    if (leaveHook_) {
        const LeaveHook hook = leaveHook_; // the hook may replace itself
        hook();
    }
}

void LabeledEdit::setVisible(bool visible) {
    QLineEdit::setVisible(visible);
    if (label_ && label_->parentWidget()) {
        label_->setVisible(visible);
    }
}

int LabeledEdit::roomForTyping() const {
    return maxTypedLength_ - static_cast<int>(text().size() - selectedText().size());
}

void LabeledEdit::pasteWithinLimit() {
    if (isReadOnly()) {
        return;
    }
    QString clip = QApplication::clipboard()->text();
    if (keyPressHook_) {
        // Pasted text passes the hook character by character, as if typed; a control
        // character (a line break, say) has no key behind it and is dropped.
        QString kept;
        for (QChar ch : std::as_const(clip)) {
            keyPressHook_(ch);
            if (!ch.isNull() && ch.isPrint()) {
                kept += ch;
            }
        }
        clip = kept;
    }
    if (maxTypedLength_ > 0) {
        clip.truncate(std::max(0, roomForTyping()));
    }
    if (!clip.isEmpty() || hasSelectedText()) {
        insert(clip);
    }
}

void LabeledEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    if (typesCharacter(*event)) {
        QString kept;
        for (QChar ch : typed) {
            if (keyPressHook_) {
                keyPressHook_(ch);
            }
            if (!ch.isNull()) {
                kept += ch;
            }
        }
        if (kept.isEmpty()) {
            event->accept();
            return;
        }
        if (kept != typed) {
            // The hook typed other characters than the key's; a control character put in
            // their place has no key behind it and is dropped.
            if (allPrintable(kept) && !isReadOnly() &&
                (maxTypedLength_ == 0 || kept.size() <= roomForTyping())) {
                insert(kept);
            }
            event->accept();
            return;
        }
    }
    if (maxTypedLength_ > 0 && event->matches(QKeySequence::Paste)) {
        pasteWithinLimit();
        event->accept();
        return;
    }
    if (maxTypedLength_ > 0 && typesCharacter(*event) && allPrintable(typed) &&
        typed.size() > roomForTyping()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LabeledEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The window losing activation, or a menu or popup opening, keeps the field as the
    // window's focused control; only a move to another control of this window leaves it.
    // The new focus widget is already set while the old one hears of its loss.
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return;
    default:
        break;
    }
    const QWidget* next = QApplication::focusWidget();
    if (next && next != this && next->window() == window()) {
        runLeaveHook();
    }
}

void LabeledEdit::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (maxTypedLength_ > 0 || keyPressHook_) {
        if (QAction* paste = findPasteAction(*menu)) {
            paste->disconnect();
            connect(paste, &QAction::triggered, this, &LabeledEdit::pasteWithinLimit);
        }
    }
    menu->exec(event->globalPos());
}

void LabeledEdit::setGeometry(const QRect& geometry) {
    QLineEdit::setGeometry(geometry);
    placeLabel();
}

void LabeledEdit::setGeometry(int x, int y, int width, int height) {
    setGeometry(QRect(x, y, width, height));
}

void LabeledEdit::move(const QPoint& position) {
    QLineEdit::move(position);
    placeLabel();
}

void LabeledEdit::move(int x, int y) {
    move(QPoint(x, y));
}

void LabeledEdit::resize(const QSize& size) {
    QLineEdit::resize(size);
    placeLabel();
}

void LabeledEdit::resize(int width, int height) {
    resize(QSize(width, height));
}

void LabeledEdit::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    placeLabel();
}

void LabeledEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    placeLabel();
}

void LabeledEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    placeLabel();
}

void LabeledEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (!label_) {
        return;
    }
    switch (event->type()) {
    case QEvent::ParentChange:
        label_->setParent(parentWidget());
        if (parentWidget()) {
            label_->setVisible(!isHidden());
        }
        placeLabel();
        break;
    case QEvent::EnabledChange:
        // Follows the field's own setting; a disabled parent disables both anyway.
        if (parentWidget()) {
            label_->setEnabled(isEnabledTo(parentWidget()));
        }
        break;
    default:
        break;
    }
}

bool LabeledEdit::eventFilter(QObject* watched, QEvent* event) {
    // The type is checked first: a label being destroyed by someone else still passes its
    // last events through here, and comparing with label_ casts the watched object to a
    // QLabel, which it no longer is at that point.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) &&
        watched == label_) {
        placeLabel();
    }
    return QLineEdit::eventFilter(watched, event);
}

void LabeledEdit::placeLabel() {
    if (!label_) {
        return;
    }
    label_->adjustSize();
    const QRect field = geometry();
    const QSize size = label_->size();
    switch (labelPosition_) {
    case LabelPosition::Above:
        label_->move(field.left(), field.top() - kLabelSpacing - size.height());
        break;
    case LabelPosition::Right:
        label_->move(field.left() + field.width() + kLabelSpacing,
                     field.top() + (field.height() - size.height()) / 2);
        break;
    }
}
