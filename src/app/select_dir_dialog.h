#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QDialogButtonBox;
class QFileSystemModel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QSortFilterProxyModel;
class QTreeView;

// The modal directory chooser: a name field, the volumes, the directory tree and the files of
// the shown directory. A name that is no existing directory is created, with its missing
// parents, after the user has agreed to it.
class TSelectDirDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kTitle = "Select Directory";
    static constexpr const char* kNameLabel = "Directory &Name:";
    static constexpr const char* kDrivesLabel = "D&rives:";
    static constexpr const char* kDirectoriesLabel = "&Directories:";
    static constexpr const char* kFilesLabel = "&Files: (*.*)";
    static constexpr const char* kCreateQuestion =
        "The specified directory does not exist. Create it?";
    static constexpr const char* kQuestionTitle = "Confirm";

    // Object names of the parts, for finding them from outside.
    static constexpr const char* kNameEditName = "directoryName";
    static constexpr const char* kDriveListName = "drives";
    static constexpr const char* kTreeName = "directories";
    static constexpr const char* kFileListName = "files";
    static constexpr const char* kButtonsName = "buttons";

    // Starts in `startDir` when it names an existing directory, else in the current one.
    explicit TSelectDirDlg(const QString& startDir, QWidget* parent = nullptr);

    // Runs the chooser modally. Returns the confirmed directory (a name resolved by
    // resolveName against the directory shown in the tree), or nullopt when cancelled. Confirming
    // an empty name throws morvane::JobError ("Unable to create directory").
    static std::optional<QString> choose(QWidget* parent, const QString& startDir);

    // The directory a typed name stands for: "~" and a leading "~/" stand for the home
    // directory, as in a shell; another relative name lies below `shownDir`.
    static QString resolveName(const QString& typed, const QString& shownDir);
    // The directory a chooser asked to start in `startDir` shows first.
    static QString startDirectory(const QString& startDir);
    // The mount points offered as drives, the file system root first.
    static QStringList drives();

    QString directoryName() const;
    // The directory selected in the tree (or by a drive), against which names are resolved.
    QString shownDirectory() const { return shownDir_; }
    // What OK confirmed: empty when the name field was empty.
    QString chosenDirectory() const { return chosen_; }

  public slots:
    void accept() override;

  private:
    void showDirectory(const QString& path);
    void selectInTree(const QString& path);
    void revealCurrent();
    void onDirectoryLoaded(const QString& path);
    void onTreeCurrentChanged(const QModelIndex& current);
    void onDriveActivated(int index);
    bool askToCreate();

    QLineEdit* nameEdit_;
    QComboBox* driveList_;
    QTreeView* tree_;
    QListWidget* fileList_;
    QDialogButtonBox* buttons_;
    QFileSystemModel* dirModel_;
    QSortFilterProxyModel* sortedDirs_;
    QString shownDir_;
    QString revealPath_; // selected in the tree while its ancestors are still being read
    QString chosen_;
};
