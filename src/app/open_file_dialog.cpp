#include "app/open_file_dialog.h"

#include "app/message_boxes.h"
#include "app/name_only_icons.h"
#include "io/file_error.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>

namespace {

// Characters that make a typed name a pattern, which the dialog takes as its filter.
bool isPattern(const QString& name) {
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')) ||
           name.contains(QLatin1Char('['));
}

} // namespace

OpenFileDialog::OpenFileDialog(QWidget* parent, const QString& title, const QString& filter)
    : QFileDialog(parent, title, QString(), filter) {
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setSizeGripEnabled(true);
    // Qt reads the filter's "*.*" literally and would hide names without a dot, such as a dump
    // named FLASHDUMP; the filter means every file.
    if (auto* model = findChild<QFileSystemModel*>()) {
        model->setNameFilters({});
    }
    // Entries are shown from their names: no file is opened to find its icon or type.
    setIconProvider(nameOnlyIconsFor(this));
}

void OpenFileDialog::accept() {
    const QStringList chosen = selectedFiles();
    if (chosen.size() == 1 && !isPattern(chosen.front()) && !QFileInfo::exists(chosen.front())) {
        showErrorBox(this, QDir::toNativeSeparators(chosen.front()) + QStringLiteral(": ") +
                               QString::fromUtf8(morvane::error_text::kFileNotFound.data(),
                                                 morvane::error_text::kFileNotFound.size()));
        return;
    }
    QFileDialog::accept();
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
