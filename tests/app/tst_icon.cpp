// The window's icon: the scalable drawing from the application's resource, set on the window.

#include "app/app_look.h"
#include "app/form1.h"

#include <QFile>
#include <QImage>
#include <QTest>
#include <QWindow>

namespace {

constexpr int kLargeIconPixels = 256;
constexpr int kTitleBarIconPixels = 32;

QImage rendered(const QIcon& icon, int pixels) {
    return icon.pixmap(QSize(pixels, pixels)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class IconTest : public QObject {
    Q_OBJECT

  private slots:
    // The drawing renders at any size: light sky blue at the top, navy at the bottom, the white
    // letter in the middle.
    void resourceIconIsScalableDrawing() {
        QVERIFY(QFile::exists(QString::fromLatin1(kApplicationIconResource)));
        const QIcon icon = applicationIcon();
        QVERIFY(!icon.isNull());
        for (const int pixels : {16, kTitleBarIconPixels, kLargeIconPixels}) {
            const QImage image = rendered(icon, pixels);
            QCOMPARE(image.size(), QSize(pixels, pixels));
        }
        const QImage large = rendered(icon, kLargeIconPixels);
        const QColor top = large.pixelColor(kLargeIconPixels / 2, 1);
        const QColor bottom = large.pixelColor(kLargeIconPixels / 2, kLargeIconPixels - 2);
        const QColor middle = large.pixelColor(kLargeIconPixels / 4, kLargeIconPixels / 2);
        QVERIFY2(top.blue() > 200 && top.red() > 140, qPrintable(top.name()));
        QVERIFY2(bottom.red() < 20 && bottom.green() < 20 && bottom.blue() > 110,
                 qPrintable(bottom.name()));
        QCOMPARE(middle, QColor(Qt::white));
    }

    // The window carries the resource's icon, also on its native window once shown (which
    // is what the window manager reads).
    void windowShowsResourceIcon() {
        TForm1 form;
        const QImage expected = rendered(applicationIcon(), kTitleBarIconPixels);
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(rendered(form.windowIcon(), kTitleBarIconPixels), expected);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.windowHandle() != nullptr);
        QVERIFY(!form.windowHandle()->icon().isNull());
        QCOMPARE(rendered(form.windowHandle()->icon(), kTitleBarIconPixels), expected);
    }
};

QTEST_MAIN(IconTest)
#include "tst_icon.moc"
