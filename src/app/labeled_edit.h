#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <functional>

// A one-line edit with its own label beside it. The label is a sibling in the field's
// parent and follows the field whenever the field moves or changes size.
//
// Typing can be limited in length and filtered character by character; the context menu's
// Paste goes through the same limit and filter. Text that the program writes with setText is
// never cut or filtered and runs no hook.
class LabeledEdit : public QLineEdit {
    Q_OBJECT

  public:
    enum class LabelPosition { Above, Right };

    // Receives each typed character before the field takes it, and each character of a paste
    // from the context menu; setting it to QChar() discards the character, setting it to
    // another printable character types that one instead.
    using KeyPressHook = std::function<void(QChar&)>;
    // Runs when the keyboard focus leaves the field for another control of the same window.
    using LeaveHook = std::function<void()>;

    // Space between the field and its label.
    static constexpr int kLabelSpacing = 3;

    explicit LabeledEdit(QWidget* parent = nullptr);
    ~LabeledEdit() override;

    QLabel* label() const { return label_; }
    QString labelText() const;
    void setLabelText(const QString& text);
    LabelPosition labelPosition() const { return labelPosition_; }
    void setLabelPosition(LabelPosition position);

    // 0 means no limit. Limits typing (and pasting) only; setText is never cut.
    int maxTypedLength() const { return maxTypedLength_; }
    void setMaxTypedLength(int length);

    void setKeyPressHook(KeyPressHook hook) { keyPressHook_ = std::move(hook); }
    void setLeaveHook(LeaveHook hook) { leaveHook_ = std::move(hook); }
    // Runs the leave hook as if the focus had left the field.
    void runLeaveHook();

    QString hint() const { return toolTip(); }
    void setHint(const QString& hint) { setToolTip(hint); }

    void setVisible(bool visible) override;

    // A hidden widget hears of its new geometry only when it is shown, so these place the
    // label at once; geometry changes from layouts reach it through the move and resize
    // events.
    void setGeometry(const QRect& geometry);
    void setGeometry(int x, int y, int width, int height);
    void move(const QPoint& position);
    void move(int x, int y);
    void resize(const QSize& size);
    void resize(int width, int height);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void placeLabel();
    // Characters that typing may still add; a selection counts as free, typing replaces it.
    int roomForTyping() const;
    void pasteWithinLimit();

    QPointer<QLabel> label_;
    LabelPosition labelPosition_ = LabelPosition::Above;
    int maxTypedLength_ = 0;
    KeyPressHook keyPressHook_;
    LeaveHook leaveHook_;
};
