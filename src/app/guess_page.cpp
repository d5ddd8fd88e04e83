#include "app/guess_page.h"

#include "cli/commands/guess_terms.h"
#include "ops/guess/guess.h"

#include <QLabel>
#include <QVBoxLayout>

namespace guess = morvane::ops::guess;

GuessPage::GuessPage(QWidget* parent) : JobPage(parent) {
    setObjectName(QStringLiteral("guessPage"));
    auto* text = new QLabel(QStringLiteral("Applies the transform the byte-order guess finds "
                                           "(the inspector's Order row) to the whole image. "
                                           "Nothing is written when the guess does not answer, "
                                           "or finds the image right as it is."),
                            this);
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(text);
    layout->addStretch(1);
}

std::variant<morvane::JobSpec, QString> GuessPage::job() const {
    const auto built = morvane::cli::guessJob({.apply = true});
    if (const auto* wrong = std::get_if<std::string>(&built)) {
        return QString::fromStdString(*wrong);
    }
    return std::get<morvane::JobSpec>(built);
}

QString GuessPage::reportText(const morvane::run::RunReport& report) const {
    const auto* judgement = std::any_cast<guess::Judgement>(&report.details);
    if (judgement == nullptr) {
        return {};
    }
    if (!judgement->answered()) {
        return QStringLiteral("No answer: ") +
               QString::fromStdString(guess::reasonText(*judgement));
    }
    return QStringLiteral("%1 (leads by %2 nats)")
        .arg(QString::fromStdString(guess::transformId(judgement->ranking.front().transform)))
        .arg(judgement->margin, 0, 'f', 0);
}

JobPage* createGuessPage(QWidget* parent) {
    return new GuessPage(parent);
}
