#pragma once

#include <QString>

class QWidget;

// The error box's text: the error's text with a full stop added when it is not empty and its
// last character's code lies above that of ".".
QString errorBoxText(const QString& message);

// The application's default error box: error icon, one OK button, the application's title.
void showErrorBox(QWidget* parent, const QString& message);

// Information ("Information") and warning ("Warning") boxes with one OK button.
void showInformation(QWidget* parent, const QString& text);
void showWarning(QWidget* parent, const QString& text);
