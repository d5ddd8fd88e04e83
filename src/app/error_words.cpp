/*
 * Turns a run's error into the text the window shows, adding a bracketed reason to the error's own
 * message when it is a refused target of one of three kinds.
 */
#include "app/error_words.h"

#include "run/results.h"

QString errorWords(const morvane::JobError& error) {
    const QString text = QString::fromUtf8(error.what());
    const auto* target = dynamic_cast<const morvane::run::TargetError*>(&error);
    if (target == nullptr) {
        return text;
    }
    const QString other = QString::fromStdString(target->other);
    using Reason = morvane::run::TargetError::Reason;
    switch (target->reason) {
    case Reason::Unwritable:
        return text + QStringLiteral(" (not a regular file, which is never written)");
    case Reason::SameNameTwice:
        return text + QStringLiteral(" (already the result of %1 in this run)").arg(other);
    case Reason::SourceItself:
        return text +
               QStringLiteral(" (it is the source %1 itself, which is never written)").arg(other);
    // A refused descriptor adds no reason: both cases fall out to the bare message below.
    case Reason::ClosedDescriptor:
    case Reason::ReadOnlyDescriptor:
        break;
    }
    return text;
}
