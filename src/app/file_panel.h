#pragma once

// The file inspector beside the form: what the file taken last is (format and record ranges,
// size and the part it fits, CRC-32 and SHA-1, its header checksum, the byte-order guess),
// computed on a thread of its own and cancelled when another file is taken.

#include "ops/guess/transform.h"
#include "run/file_facts.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <optional>

class BackgroundTask;
class QLabel;
class QPushButton;

// A classic page and option that applies a transform (the Swap page in Word mode for swap16).
struct ClassicChoice {
    int page = 0;
    int option = 0; // item of the page's Options group
    QString data;   // the Logic page's immediate data, where it takes one
    QString text;   // "Swap, Word mode"
};

// The classic page that applies `transform`, where one does.
std::optional<ClassicChoice> classicChoiceFor(morvane::ops::guess::Transform transform);
// The classic page that applies a header's "fix first" job (a job code), where one does.
std::optional<ClassicChoice> classicChoiceForJob(std::uint16_t code);

class FileInspector : public QFrame {
    Q_OBJECT

  public:
    explicit FileInspector(QWidget* parent = nullptr);
    ~FileInspector() override;

    // Inspects the file at `path`, cancelling the inspection of the one before.
    void inspect(const QString& path);
    // The DAT files and folders a file is identified against; none: no Identify row.
    void setDatFolders(const QStringList& folders);
    // Whether an inspection is under way.
    bool busy() const;
    const QString& path() const { return path_; }
    // The last inspection's findings (nothing before one ends, or after it failed).
    const std::optional<morvane::run::Inspection>& inspection() const { return inspection_; }

    // The value fields, for tests and screen readers alike.
    QLabel* formatValue;
    QLabel* sizeValue;
    QLabel* crcValue;
    QLabel* shaValue;
    QLabel* headerValue;
    QLabel* orderValue;
    QLabel* evidenceValue;
    QLabel* stateValue;
    QLabel* identifyValue; // shown while DAT folders are set
    QPushButton* copyCrc;
    QPushButton* copySha;
    QPushButton* fixChecksum;
    QPushButton* useOrder;
    QPushButton* allCandidates;

  signals:
    // The user asked for a classic page and option to be selected.
    void useClassic(const ClassicChoice& choice);
    // The user asked for the guessed transform to be applied where no classic page applies it.
    void applyGuessRequested(const QString& path);
    // The user asked for the header checksum to be fixed.
    void fixChecksumRequested(const QString& path);
    // An inspection ended (answered or failed).
    void inspected();
    // The Identify row's lookup ended.
    void identified();

  private:
    void clear(const QString& state);
    void showFindings(const morvane::run::Inspection& inspection);
    void showHeader(const morvane::run::HeaderFinding& header);
    void showOrder(const morvane::ops::guess::Judgement& judgement);
    void showCandidates();

    BackgroundTask* task_;
    BackgroundTask* identifyTask_;
    QLabel* identifyLabel_;
    QStringList dats_;
    QString path_;
    std::optional<morvane::run::Inspection> inspection_;
    std::optional<ClassicChoice> orderChoice_;
    bool applyGuess_ = false; // "Use" leads to the page that applies the guess
};
