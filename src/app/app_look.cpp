#include "app/app_look.h"

#include <QDirIterator>
#include <QFontDatabase>

#include <array>

namespace {

constexpr int kFontPixelSize = 11;
constexpr const char* kTahoma = "Tahoma";

// Wine's Tahoma (Debian's fonts-wine): metric-compatible with the Windows font, but not
// registered with fontconfig, so it is loaded for this program alone when no Tahoma is installed.
constexpr std::array<const char*, 2> kBundledTahomaFiles = {"/usr/share/wine/fonts/tahoma.ttf",
                                                            "/usr/share/wine/fonts/tahomabd.ttf"};

// Tahoma first; then families of similar width, narrowest fallbacks last-but-one, so that
// every caption keeps fitting its control.
constexpr std::array<const char*, 6> kFontFamilies = {
    "Tahoma", "Liberation Sans", "Arimo", "DejaVu Sans Condensed", "Nimbus Sans", "FreeSans"};

bool hasFamily(const QStringList& installed, const char* family) {
    return installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive);
}

} // namespace

QStringList loadTahomaIfMissing() {
    if (hasFamily(QFontDatabase::families(), kTahoma)) {
        return {};
    }
    QStringList loaded;
    for (const char* file : kBundledTahomaFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0) {
            loaded << QString::fromLatin1(file);
        }
    }
    return loaded;
}

QFont windowFont() {
    loadTahomaIfMissing();
    const QStringList installed = QFontDatabase::families();
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    for (const char* family : kFontFamilies) {
        if (hasFamily(installed, family)) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    font.setPixelSize(kFontPixelSize);
    return font;
}

QIcon applicationIcon() {
#ifdef MORVANE_PNG_ICON
    // No SVG icon engine here: the drawing comes rendered at the sizes Windows asks for, as
    // :/icons/SIZE.png.
    QIcon icon;
    QDirIterator pngs(QStringLiteral(":/icons"), {QStringLiteral("*.png")});
    while (pngs.hasNext()) {
        icon.addFile(pngs.next());
    }
    return icon;
#else
    return QIcon(QString::fromLatin1(kApplicationIconResource));
#endif
}
