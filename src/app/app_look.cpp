#include "app/app_look.h"

#include <QFontDatabase>

#include <array>

namespace {

constexpr int kFontPixelSize = 11;

// Tahoma first; then families of similar width, narrowest fallbacks last-but-one, so that
// every caption keeps fitting its control.
constexpr std::array<const char*, 6> kFontFamilies = {
    "Tahoma", "Liberation Sans", "Arimo", "DejaVu Sans Condensed", "Nimbus Sans", "FreeSans"};

} // namespace

QFont windowFont() {
    const QStringList installed = QFontDatabase::families();
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    for (const char* family : kFontFamilies) {
        if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive)) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    font.setPixelSize(kFontPixelSize);
    return font;
}

QIcon applicationIcon() {
    return QIcon(QString::fromLatin1(kApplicationIconResource));
}
