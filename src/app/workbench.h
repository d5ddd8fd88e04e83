#pragma once

// The main window: the classic form at its top left, unchanged, with the file inspector beside
// it, the "More jobs" row under it and the status strip at the foot. In compact mode the window
// is the classic form alone, as it always was. The mode and the window's size are remembered.

#include <QString>
#include <QWidget>

class FileInspector;
class MoreJobs;
class StatusStrip;
class TForm1;
class QPushButton;
class QSettings;
struct ClassicChoice;

class Workbench : public QWidget {
    Q_OBJECT

  public:
    // `settings`: where the mode and the size are remembered (nullptr: nowhere, as tests want).
    explicit Workbench(QSettings* settings = nullptr, QWidget* parent = nullptr);
    ~Workbench() override;

    TForm1* form() const { return form_; }
    FileInspector* inspector() const { return inspector_; }
    MoreJobs* moreJobs() const { return jobs_; }
    StatusStrip* status() const { return status_; }
    QPushButton* compactToggle() const { return compactToggle_; }

    bool isCompact() const { return compact_; }
    // Shows the classic form alone, or the whole workbench; remembered.
    void setCompact(bool compact);

    // Takes `path` as `morvane FILE` does.
    void openFile(const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void useClassic(const ClassicChoice& choice);
    void lockAround(bool locked);
    void arrange();

    QSettings* settings_;
    TForm1* form_;
    FileInspector* inspector_;
    MoreJobs* jobs_;
    StatusStrip* status_;
    QPushButton* compactToggle_;
    bool compact_ = false;
};
