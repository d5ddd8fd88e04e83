#include "app/app_look.h"

#include "app/xi_panel.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <array>

namespace {

constexpr int kFontPixelSize = 11;

// Tahoma first; then families of similar width, narrowest fallbacks last-but-one, so that
// every caption keeps fitting its control.
constexpr std::array<const char*, 6> kFontFamilies = {
    "Tahoma", "Liberation Sans", "Arimo", "DejaVu Sans Condensed", "Nimbus Sans", "FreeSans"};

constexpr int kIconSize = 32;
constexpr QRgb kIconLetter = 0xFFFFFF;
constexpr int kIconLetterPixels = 22;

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

QIcon windowIcon() {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, kIconSize);
    gradient.setColorAt(0, QColor(TXiPanel::kDefaultStartColor));
    gradient.setColorAt(1, QColor(TXiPanel::kDefaultEndColor));
    painter.fillRect(pixmap.rect(), gradient);
    QFont font;
    font.setBold(true);
    font.setPixelSize(kIconLetterPixels);
    painter.setFont(font);
    painter.setPen(QColor(kIconLetter));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("M"));
    return QIcon(pixmap);
}
