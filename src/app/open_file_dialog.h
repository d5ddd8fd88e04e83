#pragma once

#include <QFileDialog>

// The Open File dialog of Browse: Qt's own file dialog (the same on every system), listing every
// file under its one filter, whose list of completions never outlives it. It takes an existing
// file only: a typed folder is opened (its name leaves the field, so a name typed next is that
// folder's file), and a name of nothing is refused with an error box that names it.
class OpenFileDialog : public QFileDialog {
    Q_OBJECT

  public:
    OpenFileDialog(QWidget* parent, const QString& title, const QString& filter);

    // Refuses a typed name of nothing, with the box; the rest as Qt's dialog takes it.
    void accept() override;
    // Closes the name field's list of completions, then the dialog.
    void done(int result) override;
};
