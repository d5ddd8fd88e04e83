#include "app/select_dir_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTreeView>

#include <string>

#include "app/name_only_icons.h"
#include "io/file_error.h"

namespace {

constexpr int kDefaultWidth = 480;
constexpr int kDefaultHeight = 360;
// Only the name column of the file system model is shown in the tree.
constexpr int kNameColumn = 0;
constexpr char16_t kHome = u'~';

// Whether `path` is `root` or lies below it.
bool isInside(const QString& path, const QString& root) {
    if (path == root) {
        return true;
    }
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

QLabel* makeLabel(const char* text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TSelectDirDlg::TSelectDirDlg(const QString& startDir, QWidget* parent)
    : QDialog(parent), nameEdit_(new QLineEdit(this)), driveList_(new QComboBox(this)),
      tree_(new QTreeView(this)), fileList_(new QListWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      dirModel_(new QFileSystemModel(this)), sortedDirs_(new QSortFilterProxyModel(this)) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    nameEdit_->setObjectName(kNameEditName);
    driveList_->setObjectName(kDriveListName);
    tree_->setObjectName(kTreeName);
    fileList_->setObjectName(kFileListName);
    buttons_->setObjectName(kButtonsName);

    // Entries are shown from their names: no file is opened to find its icon.
    dirModel_->setIconProvider(nameOnlyIconsFor(this));
    dirModel_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    // The file system model leaves entries that arrive in the background unsorted.
    sortedDirs_->setSourceModel(dirModel_);
    sortedDirs_->setSortCaseSensitivity(Qt::CaseInsensitive);
    tree_->setModel(sortedDirs_);
    tree_->setHeaderHidden(true);
    for (int column = kNameColumn + 1; column < dirModel_->columnCount(); ++column) {
        tree_->hideColumn(column);
    }
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(kNameColumn, Qt::AscendingOrder);

    fileList_->setSelectionMode(QAbstractItemView::NoSelection);
    driveList_->addItems(drives());

    auto* layout = new QGridLayout(this);
    layout->addWidget(makeLabel(kNameLabel, nameEdit_, this), 0, 0, 1, 2);
    layout->addWidget(nameEdit_, 1, 0, 1, 2);
    layout->addWidget(makeLabel(kDirectoriesLabel, tree_, this), 2, 0);
    layout->addWidget(makeLabel(kFilesLabel, fileList_, this), 2, 1);
    layout->addWidget(tree_, 3, 0);
    layout->addWidget(fileList_, 3, 1);
    layout->addWidget(makeLabel(kDrivesLabel, driveList_, this), 4, 0);
    layout->addWidget(driveList_, 5, 0);
    layout->addWidget(buttons_, 5, 1);
    layout->setRowStretch(3, 1);
    resize(kDefaultWidth, kDefaultHeight);

    connect(buttons_, &QDialogButtonBox::accepted, this, &TSelectDirDlg::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &TSelectDirDlg::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onTreeCurrentChanged(current); });
    connect(driveList_, &QComboBox::activated, this, &TSelectDirDlg::onDriveActivated);
    connect(dirModel_, &QFileSystemModel::directoryLoaded, this, &TSelectDirDlg::onDirectoryLoaded);

    const QString start = startDirectory(startDir);
    selectInTree(start);
    showDirectory(start);
    nameEdit_->setFocus();
}

std::optional<QString> TSelectDirDlg::choose(QWidget* parent, const QString& startDir) {
    TSelectDirDlg dialog(startDir, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    if (dialog.chosenDirectory().isEmpty()) {
        throw morvane::JobError(std::string(morvane::error_text::kUnableToCreateDirectory));
    }
    return dialog.chosenDirectory();
}

QString TSelectDirDlg::startDirectory(const QString& startDir) {
    const QFileInfo wanted(startDir);
    if (!startDir.isEmpty() && wanted.isDir()) {
        return QDir::cleanPath(wanted.absoluteFilePath());
    }
    return QDir::currentPath();
}

QString TSelectDirDlg::resolveName(const QString& typed, const QString& shownDir) {
    // Only the user's own home, as "~" and "~/": "~name" (another user's home in a shell) is
    // an ordinary name, which a directory may well have.
    if (typed == QChar(kHome)) {
        return QDir::homePath();
    }
    if (typed.startsWith(QChar(kHome)) && typed.size() > 1 && typed[1] == QLatin1Char('/')) {
        return QDir::homePath() + typed.mid(1);
    }
    return QDir::isAbsolutePath(typed) ? typed : QDir(shownDir).filePath(typed);
}

QStringList TSelectDirDlg::drives() {
    const QString root = QDir::rootPath();
    QStringList result{root};
    QStringList others;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString path = volume.rootPath();
        // Containers mount single files too; only directories can be chosen.
        if (volume.isValid() && volume.isReady() && path != root && !others.contains(path) &&
            QFileInfo(path).isDir()) {
            others.append(path);
        }
    }
    others.sort();
    return result + others;
}

QString TSelectDirDlg::directoryName() const {
    return nameEdit_->text();
}

void TSelectDirDlg::accept() {
    const QString typed = nameEdit_->text();
    if (typed.isEmpty()) {
        // Nothing can be created from an empty name; choose() reports that.
        chosen_.clear();
        QDialog::accept();
        return;
    }
    const QString path = resolveName(typed, shownDir_);
    if (!QFileInfo(path).isDir()) {
        if (!askToCreate()) {
            return;
        }
        // A failure shows when the result file is created in it.
        QDir().mkpath(path);
    }
    chosen_ = path;
    QDialog::accept();
}

bool TSelectDirDlg::askToCreate() {
    QMessageBox question(QMessageBox::Question, QString::fromUtf8(kQuestionTitle),
                         QString::fromUtf8(kCreateQuestion), QMessageBox::Yes | QMessageBox::No,
                         this);
    question.setDefaultButton(QMessageBox::Yes);
    return question.exec() == QMessageBox::Yes;
}

void TSelectDirDlg::showDirectory(const QString& path) {
    shownDir_ = path;
    nameEdit_->setText(QDir::toNativeSeparators(path));

    fileList_->clear();
    fileList_->addItems(QDir(path).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));

    // The drive holding the directory: the longest mount point it lies below.
    int drive = -1;
    qsizetype driveLength = -1;
    for (int i = 0; i < driveList_->count(); ++i) {
        const QString root = driveList_->itemText(i);
        if (isInside(path, root) && root.size() > driveLength) {
            drive = i;
            driveLength = root.size();
        }
    }
    driveList_->setCurrentIndex(drive);
}

void TSelectDirDlg::selectInTree(const QString& path) {
    // Making it the model's root path reads the directory and each of its ancestors now, so
    // the whole chain has indexes at once; their other entries follow in the background.
    dirModel_->setRootPath(path);
    const QModelIndex index = sortedDirs_->mapFromSource(dirModel_->index(path));
    if (!index.isValid()) {
        // Hidden directories are not in the tree; the name field still shows them.
        tree_->clearSelection();
        return;
    }
    tree_->setCurrentIndex(index);
    revealPath_ = path;
    revealCurrent();
}

void TSelectDirDlg::revealCurrent() {
    const QModelIndex current = tree_->currentIndex();
    for (QModelIndex parent = current.parent(); parent.isValid(); parent = parent.parent()) {
        tree_->expand(parent);
    }
    tree_->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

// The model reads directories in the background, so the selected directory's ancestors are
// expanded, and the view scrolled to it, again as each of them arrives.
void TSelectDirDlg::onDirectoryLoaded(const QString& path) {
    if (revealPath_.isEmpty() || !isInside(revealPath_, path)) {
        return;
    }
    revealCurrent();
    if (QFileInfo(revealPath_).path() == path) {
        revealPath_.clear(); // the last level has arrived
    }
}

void TSelectDirDlg::onTreeCurrentChanged(const QModelIndex& current) {
    if (current.isValid()) {
        showDirectory(dirModel_->filePath(sortedDirs_->mapToSource(current)));
    }
}

void TSelectDirDlg::onDriveActivated(int index) {
    const QString root = driveList_->itemText(index);
    selectInTree(root);
    showDirectory(root);
}
