#pragma once

#include <QFont>
#include <QIcon>

// The window's font: Tahoma at 11 pixels where the system has it (or Wine's copy of it can be
// loaded), else the nearest sans-serif family that is installed.
QFont windowFont();

// Loads Wine's Tahoma as an application font when no Tahoma is installed; returns the files it
// loaded now (none when Tahoma was there already or no copy was found).
QStringList loadTahomaIfMissing();

// The resource holding the application's icon, the same drawing that is installed for the desktop.
inline constexpr const char* kApplicationIconResource = ":/icons/org.morvane.Morvane.svg";

// The application's own icon, scalable (rendered by Qt's SVG icon engine).
QIcon applicationIcon();
