#pragma once

#include <QFont>
#include <QIcon>

// The window's font: Tahoma at 11 pixels where the system has it, else the nearest
// sans-serif family that is installed.
QFont windowFont();

// The window's own icon, drawn rather than shipped as an image file.
QIcon windowIcon();
