#include "app/records_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

namespace cli = morvane::cli;

// The entry of a drop-down that leaves the choice to the command line's default.
const QString kDefault = QStringLiteral("default");

QComboBox* choices(QWidget* parent, const std::vector<std::string>& names, bool withDefault,
                   const QString& accessible) {
    auto* box = new QComboBox(parent);
    if (withDefault) {
        box->addItem(kDefault, QString());
    }
    for (const std::string& name : names) {
        box->addItem(QString::fromStdString(name), QString::fromStdString(name));
    }
    box->setAccessibleName(accessible);
    return box;
}

std::string chosen(const QComboBox* box) {
    return box->currentData().toString().toStdString();
}

} // namespace

RecordsPage::RecordsPage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("recordsPage"));
    to = choices(this, cli::formatChoices(false), false, QStringLiteral("Write as"));
    to->setCurrentText(QStringLiteral("ihex"));
    from = choices(this, cli::formatChoices(true), false, QStringLiteral("Read the file as"));
    style = choices(this, cli::styleChoices(), true, QStringLiteral("Record style"));
    recordBytes = new QLineEdit(this);
    recordBytes->setPlaceholderText(kDefault);
    recordBytes->setAccessibleName(QStringLiteral("Bytes per record"));
    addressBytes = choices(this, cli::addressBytesChoices(), true,
                           QStringLiteral("Address bytes (S-records)"));
    eol = choices(this, cli::eolChoices(), true, QStringLiteral("Line ends"));
    fill = new QLineEdit(this);
    fill->setPlaceholderText(QStringLiteral("FF"));
    fill->setMaxLength(cli::kHoleFillDigits + 2);
    fill->setAccessibleName(QStringLiteral("Fill of the gaps between records (hex)"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    const auto row = [&](int at, int column, const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        grid->addWidget(label, at, column);
        grid->addWidget(field, at, column + 1);
    };
    row(0, 0, QStringLiteral("&Write as"), to);
    row(0, 2, QStringLiteral("&Read as"), from);
    row(1, 0, QStringLiteral("St&yle"), style);
    row(1, 2, QStringLiteral("&Bytes per record"), recordBytes);
    row(2, 0, QStringLiteral("A&ddress bytes"), addressBytes);
    row(2, 2, QStringLiteral("&Line ends"), eol);
    row(3, 0, QStringLiteral("&Gap fill"), fill);
    auto* hint = new QLabel(QStringLiteral("A record file is read as morvane-cli reads it: its "
                                           "gaps filled, at its addresses."),
                            this);
    hint->setEnabled(false);
    hint->setWordWrap(true);
    grid->addWidget(hint, 4, 0, 1, 4);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    for (QComboBox* box : {to, from, style, addressBytes, eol}) {
        connect(box, &QComboBox::currentIndexChanged, this, &JobPage::optionsChanged);
    }
    for (QLineEdit* edit : {recordBytes, fill}) {
        connect(edit, &QLineEdit::textChanged, this, &JobPage::optionsChanged);
    }
}

cli::RecordTexts RecordsPage::texts() const {
    cli::RecordTexts texts;
    texts.from = chosen(from);
    texts.to = chosen(to);
    texts.style = chosen(style);
    texts.fill = fill->text().trimmed().toStdString();
    texts.recordBytes = recordBytes->text().trimmed().toStdString();
    texts.addressBytes = chosen(addressBytes);
    texts.eol = chosen(eol);
    return texts;
}

std::variant<morvane::JobSpec, QString> RecordsPage::job() const {
    const auto built = cli::convertJob({.to = chosen(to)});
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::JobSpec>(built);
}

std::variant<morvane::run::RecordChoices, QString> RecordsPage::recordChoices() const {
    auto built = cli::recordChoices(texts());
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::run::RecordChoices>(std::move(built));
}

JobPage* createRecordsPage(QWidget* parent) {
    return new RecordsPage(parent);
}
