#pragma once

#include <QtGlobal>

// What Qt says while the program starts (POSIX systems; Windows has its one platform).

// For --help and --version: only the answer is printed. Qt's notes on the environment while it
// starts (no XDG_RUNTIME_DIR for root or over ssh, say) answer no question the user asked.
void keepOnlyAnswers();

// Held while the application object is made. A window system that cannot be reached (no
// display, a display that does not answer, a platform that is not installed) ends the program
// with one line that says what is needed and how to run without a display, and exit status 1,
// where Qt would print its plugin notes and abort. Qt's platform notes of a start that works in
// the end (one platform of a list failing) are left out too.
class DisplayNeeded {
  public:
    DisplayNeeded();
    ~DisplayNeeded();
    DisplayNeeded(const DisplayNeeded&) = delete;
    DisplayNeeded& operator=(const DisplayNeeded&) = delete;

  private:
    QtMessageHandler previous_;
};
