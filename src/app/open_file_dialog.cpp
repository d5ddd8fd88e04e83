#include "app/open_file_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileSystemModel>

OpenFileDialog::OpenFileDialog(QWidget* parent, const QString& title, const QString& filter)
    : QFileDialog(parent, title, QString(), filter) {
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setSizeGripEnabled(true);
    // Qt reads the filter's "*.*" literally and would hide names without a dot, such as a dump
    // named FLASHDUMP; the filter means every file.
    if (auto* model = findChild<QFileSystemModel*>()) {
        model->setNameFilters({});
    }
}

void OpenFileDialog::done(int result) {
    // Enter in the name field while its list of completions shows accepts the dialog from inside
    // the list's own key handling, and Qt then leaves the list open, since the name field still
    // has the focus at that moment. The list would outlive the dialog as the application's open
    // popup: it takes the next click anywhere, and while it is open the window manager's
    // activation of the main window is lost, so that no field there hears it was left (and the
    // hex fields go uncorrected). Closed first, while the dialog is still the active window, it
    // hands the focus back to the dialog, which then closes as usual.
    for (QCompleter* completer : findChildren<QCompleter*>()) {
        if (completer->completionMode() == QCompleter::InlineCompletion) {
            continue;
        }
        if (QAbstractItemView* list = completer->popup(); list->isVisible()) {
            list->hide();
        }
    }
    QFileDialog::done(result);
}
