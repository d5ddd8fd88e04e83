#pragma once

#include <QFileDialog>

// The Open File dialog of Browse: Qt's own file dialog (the same on every system), listing every
// file under its one filter, whose list of completions never outlives it.
class OpenFileDialog : public QFileDialog {
    Q_OBJECT

  public:
    OpenFileDialog(QWidget* parent, const QString& title, const QString& filter);

    // Closes the name field's list of completions, then the dialog.
    void done(int result) override;
};
