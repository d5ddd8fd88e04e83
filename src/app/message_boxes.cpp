#include "app/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

constexpr char16_t kFullStop = u'.';

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > kFullStop) {
        return message + QChar(kFullStop);
    }
    return message;
}

void showErrorBox(QWidget* parent, const QString& message) {
    showBox(parent, QMessageBox::Critical, QApplication::applicationDisplayName(),
            errorBoxText(message));
}

void showInformation(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Information, QStringLiteral("Information"), text);
}

void showWarning(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Warning, QStringLiteral("Warning"), text);
}
