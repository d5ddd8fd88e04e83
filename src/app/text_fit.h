#pragma once

class QWidget;

// Makes the texts inside `root` fit where they stand: a radio item, label or group title whose
// text would be cut off with the font this system substitutes for the window's own gets a
// smaller font, one pixel at a time, down to a legible minimum.
void fitTexts(QWidget* root);
