/*
 * Picks one outlet for the text, tries it once and ends the process. usable() decides whether a
 * handle can be written to, writeText() chooses the encoding by the kind of handle, and a failed
 * write falls through to the message box.
 */
#include "app/text_answer.h"

#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

bool usable(HANDLE handle) {
    // GetStdHandle gives null when the process has no such stream and INVALID_HANDLE_VALUE when
    // the call fails.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Writes to a console as UTF-16 (any script shows), to a file or pipe as UTF-8.
bool writeText(HANDLE handle, const QString& text) {
    DWORD mode = 0;
    DWORD done = 0;
    // GetConsoleMode succeeds only on a console handle, so its result tells a console from a file
    // or pipe.
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = text.toStdWString();
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &done,
                             nullptr) != 0;
    }
    const QByteArray utf8 = text.toUtf8();
    return WriteFile(handle, utf8.constData(), static_cast<DWORD>(utf8.size()), &done, nullptr) !=
           0;
}

} // namespace

void answerAndExit(const QString& text, int exitCode) {
    const bool failed = exitCode != EXIT_SUCCESS;
    HANDLE stream = GetStdHandle(failed ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!usable(stream) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        stream =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (!usable(stream) || !writeText(stream, text)) {
        const std::wstring wide = text.trimmed().toStdWString();
        MessageBoxW(nullptr, wide.c_str(), L"Morvane",
                    MB_OK | (failed ? MB_ICONERROR : MB_ICONINFORMATION));
    }
    std::exit(exitCode);
}
