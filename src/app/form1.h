#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

class LabeledEdit;
class QComboBox;
class QStyle;
class QFileDialog;
class QGroupBox;
class QTabWidget;
class RadioGroup;
class TProgressBar;
class TXiButton;
class TXiPanel;

// The main window. It lays out the controls, wires their events to the handlers and hands a
// run to the core; what a run does is the core's.
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, public like the fields of a designed form so that tests can reach them.
    LabeledEdit* iPath;
    QFileDialog* OpenDialog1;
    RadioGroup* iJob1;
    RadioGroup* iMode1;
    QTabWidget* iPages;
    QWidget* iTab1;
    QWidget* iTab2;
    RadioGroup* iJob2;
    QWidget* iTab3;
    RadioGroup* iJob3;
    QWidget* iTab4;
    RadioGroup* iJob4;
    QWidget* iTab5;
    RadioGroup* iJob5;
    QGroupBox* iGroup1;
    LabeledEdit* iData1;
    QWidget* iTab6;
    RadioGroup* iJob6;
    RadioGroup* iMode2;
    QGroupBox* iGroup2;
    QComboBox* iBits;
    TXiPanel* iBack;
    QWidget* iTab7;
    QGroupBox* iGroup3;
    LabeledEdit* iData2;
    RadioGroup* iJob7;
    LabeledEdit* iData3;
    TXiButton* iBrowse;
    TXiButton* iAbout;
    TXiButton* iStart;
    TProgressBar* iBar;
    QGroupBox* iBlock;
    LabeledEdit* iBegin;
    LabeledEdit* iEnd;

    // The size of the file Browse measured last (0 before any).
    std::uint64_t fileSize() const { return fileSize_; }
    // The directory the chooser confirmed last in this process (empty before any).
    const QString& targetDir() const { return targetDir_; }
    // True while Start's run goes on.
    bool isRunning() const { return running_; }

    // Takes `path` (a file named on the command line) as Browse takes the file chosen in its
    // dialog; a relative path is taken from the working directory.
    void openFile(const QString& path);

  signals:
    // A file was taken (Browse, a drop, a typed path, the command line), before its size is
    // warned about.
    void fileTaken(const QString& path);
    // Start's run began or ended; the window around the form locks its own inputs meanwhile.
    void runningChanged(bool running);
    // Start's run wrote `result` from `source`.
    void resultWritten(const QString& source, const QString& result);

  public slots:
    void iBrowseClick();
    void iPathExit();
    void iStartClick();
    void iAboutClick();
    void iData1Exit();
    void iData2Exit();
    void iData3Exit();
    void iBeginExit();
    void iEndExit();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // A file dropped from a file manager is taken as Browse takes one.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    friend class FormHost;

    void createControls();
    void createPages();
    void setTabOrder();
    void wireHexField(LabeledEdit* field, void (TForm1::*exitHandler)());
    void replaceDataExit(LabeledEdit* field);
    QFileDialog* createOpenDialog();
    // What Browse does with the file chosen in its dialog: shows the path, enables Start and
    // the block, measures the file, proposes it whole as the block and warns about its size.
    // Returns whether it warned.
    bool takeFile(const QString& path);
    // Completes a click on Start whose release the size warning took (see iPathExit).
    void finishStartClick();

    QStyle* compactStyle_ = nullptr;
    std::uint64_t fileSize_ = 0;
    // The path taken and measured last: the Browse dialog opens on it, and the path field is
    // measured again when left with another text.
    QString takenPath_;
    QString targetDir_;
    bool running_ = false;
    bool closeRequested_ = false;
};
