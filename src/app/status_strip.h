#pragma once

// The strip at the window's foot: the last result's path, how many words it changed, its CRC-32
// (read back on a thread of its own) and "Open folder"; before any result, a hint.

#include <QFrame>
#include <QString>

class BackgroundTask;
class QLabel;
class QPushButton;

class StatusStrip : public QFrame {
    Q_OBJECT

  public:
    explicit StatusStrip(QWidget* parent = nullptr);

    // A run wrote `result` from `source`.
    void showResult(const QString& source, const QString& result);
    const QString& resultPath() const { return result_; }
    bool busy() const;

    QLabel* resultValue;
    QLabel* hintValue;
    QPushButton* openFolder;

  signals:
    // The result's summary is shown.
    void summarized();

  private:
    BackgroundTask* task_;
    QString result_;
};
