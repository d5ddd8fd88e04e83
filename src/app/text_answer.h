#pragma once

#include <QString>

// Windows: answers the command line with a text (help, version, a usage error) and ends the
// program with `exitCode`. A GUI program has no console of its own, and Qt's answers would go
// nowhere: the text goes to a redirected standard stream (standard error when the program
// fails), else to the console the program was started from, else into a message box.
[[noreturn]] void answerAndExit(const QString& text, int exitCode);
