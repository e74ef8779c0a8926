// SPDX-License-Identifier: MIT
// The artwork as the code loads it: compiled into the binary under fixed names and rendered from
// the SVG sources at build time. The colours checked here are the ones the drawings are meant to
// carry, so a drawing that drifts from its description fails.
#include "window/Pictures.h"

#include <QImage>
#include <QRect>
#include <QtTest>

namespace
{

QImage load(const QString &name)
{
    const QImage image = LoadPicture(name).toImage();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

bool hasColour(const QImage &image, QRgb colour, const QRect &area)
{
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

bool hasColour(const QImage &image, QRgb colour)
{
    return hasColour(image, colour, image.rect());
}

QString describe(QRgb c)
{
    return QStringLiteral("#%1 alpha %2").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0')).arg(qAlpha(c));
}

constexpr QRgb Slate = 0xFF344452; // 52, 68, 82

} // namespace

class TestArtwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyResourceHasItsSize_data();
    void everyResourceHasItsSize();
    void trayImagesAreMasked_data();
    void trayImagesAreMasked();
    void runningImageIsTheGreenGem();
    void stoppedImageAddsTheRedCrossOnTheRight();
    void applicationIconUsesOnlyNeutralShades_data();
    void applicationIconUsesOnlyNeutralShades();
    void aboutBackground();
    void aboutIcon_data();
    void aboutIcon();
};

void TestArtwork::everyResourceHasItsSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("icon %d", s)
            << QStringLiteral(":/icons/malvorin-%1.pam").arg(s) << QSize(s, s);
    for (const char *state : {"running", "stopped"})
        for (int s : {16, 22, 24, 32, 48})
            QTest::addRow("%s %d", state, s)
                << QStringLiteral(":/tray/%1-%2.pam").arg(QLatin1String(state)).arg(s)
                << QSize(s, s);
    QTest::newRow("background") << QStringLiteral(":/about/fond.pam") << QSize(380, 302);
    QTest::newRow("about icon 16") << QStringLiteral(":/about/icon-16.pam") << QSize(16, 16);
    QTest::newRow("about icon 32") << QStringLiteral(":/about/icon-32.pam") << QSize(32, 32);
}

void TestArtwork::everyResourceHasItsSize()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QImage image = load(name);
    QVERIFY2(!image.isNull(), qPrintable(name + QStringLiteral(" is missing or unreadable")));
    QCOMPARE(image.size(), size);
}

void TestArtwork::trayImagesAreMasked_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("running") << QStringLiteral(":/tray/running-16.pam");
    QTest::newRow("stopped") << QStringLiteral(":/tray/stopped-16.pam");
}

// The tray images at their own size are pixel drawings with a mask: every pixel is either part of
// the figure or fully transparent, and the corners lie outside the figure.
void TestArtwork::trayImagesAreMasked()
{
    QFETCH(QString, name);
    const QImage image = load(name);
    QVERIFY(!image.isNull());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            QVERIFY2(
                alpha == 0 || alpha == 255,
                qPrintable(QStringLiteral("partial alpha %1 at %2,%3").arg(alpha).arg(x).arg(y)));
        }
    for (const QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
}

void TestArtwork::runningImageIsTheGreenGem()
{
    const QImage running = load(QStringLiteral(":/tray/running-16.pam"));
    QVERIFY(!running.isNull());

    // The gem fills the left two thirds; its three named greens and its shadow are all there.
    const QRect gem(0, 0, 11, 16);
    QVERIFY(hasColour(running, qRgb(0xC6, 0xD7, 0xC9), gem));
    QVERIFY(hasColour(running, qRgb(0x5F, 0xAB, 0x6D), gem));
    QVERIFY(hasColour(running, qRgb(0x04, 0x36, 0x0B), gem));
    QVERIFY(hasColour(running, qRgb(0x86, 0x85, 0x85), gem));
    QVERIFY(hasColour(running, qRgb(0xA3, 0xA4, 0xA4), gem));

    // Lit from the upper left: the pale green lies there, the dark green at the right tip.
    QVERIFY(hasColour(running, qRgb(0xC6, 0xD7, 0xC9), QRect(0, 0, 6, 8)));
    QVERIFY(!hasColour(running, qRgb(0xC6, 0xD7, 0xC9), QRect(6, 7, 10, 9)));
    QVERIFY(hasColour(running, qRgb(0x04, 0x36, 0x0B), QRect(7, 5, 4, 5)));

    // The bar runs down the second column from the right; the last column stays empty.
    int barPixels = 0;
    for (int y = 0; y < 16; ++y) {
        barPixels += qAlpha(running.pixel(14, y)) == 255;
        QCOMPARE(qAlpha(running.pixel(15, y)), 0);
    }
    QVERIFY2(barPixels >= 12, qPrintable(QString::number(barPixels)));

    QVERIFY(!hasColour(running, qRgb(0xFF, 0x00, 0x00)));
}

void TestArtwork::stoppedImageAddsTheRedCrossOnTheRight()
{
    const QImage running = load(QStringLiteral(":/tray/running-16.pam"));
    const QImage stopped = load(QStringLiteral(":/tray/stopped-16.pam"));
    QVERIFY(!running.isNull() && !stopped.isNull());

    const QRect rightHalf(8, 0, 8, 16);
    QVERIFY(hasColour(stopped, qRgb(0xFF, 0x00, 0x00), rightHalf));
    QVERIFY(hasColour(stopped, qRgb(0xFF, 0x6B, 0x6B), rightHalf));
    QVERIFY(hasColour(stopped, qRgb(0x73, 0x00, 0x00), rightHalf));

    // The cross covers the connector's spot on the bar.
    QVERIFY(stopped.pixel(14, 7) != running.pixel(14, 7));

    // Left of the cross it is the same picture.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            QVERIFY2(
                stopped.pixel(x, y) == running.pixel(x, y),
                qPrintable(QStringLiteral("%1,%2: %3 vs %4")
                               .arg(x)
                               .arg(y)
                               .arg(describe(stopped.pixel(x, y)), describe(running.pixel(x, y)))));
}

void TestArtwork::applicationIconUsesOnlyNeutralShades_data()
{
    QTest::addColumn<int>("size");
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d", s) << s;
}

// Black, greys and white only, on a transparent background.
void TestArtwork::applicationIconUsesOnlyNeutralShades()
{
    QFETCH(int, size);
    const QImage icon = load(QStringLiteral(":/icons/malvorin-%1.pam").arg(size));
    QVERIFY(!icon.isNull());
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb c = icon.pixel(x, y);
            if (qAlpha(c) == 0)
                continue;
            ++opaque;
            QVERIFY2(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c),
                     qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(describe(c))));
        }
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size - 1, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(0, size - 1)), 0);
    QVERIFY(opaque > size * size / 4);
    QVERIFY(opaque < size * size * 3 / 4);
}

void TestArtwork::aboutBackground()
{
    const QImage fond = load(QStringLiteral(":/about/fond.pam"));
    QCOMPARE(fond.size(), QSize(380, 302));

    // Below the cubes the picture is plain slate, where the labels go; above them, outside the
    // lettering and the cubes, it is slate too.
    const QRect title(118, 8, 140, 21);
    const QRect cubes(121, 32, 135, 19);
    for (int y = 0; y < fond.height(); ++y)
        for (int x = 0; x < fond.width(); ++x) {
            const QRgb c = fond.pixel(x, y);
            QVERIFY2(qAlpha(c) == 255, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            if (!title.contains(x, y) && !cubes.contains(x, y))
                QVERIFY2(c == Slate,
                         qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(describe(c))));
        }

    QVERIFY(hasColour(fond, qRgb(255, 255, 255), title));

    // Seven cubes, each with its three faces in their exact colours.
    const QRgb faces[] = {qRgb(190, 247, 67), qRgb(254, 142, 36), qRgb(72, 174, 254)};
    int cubesFound = 0;
    for (int left = 121; left + 19 <= 256; left += 19) {
        const QRect cube(left, 32, 19, 19);
        bool whole = true;
        for (QRgb face : faces)
            whole = whole && hasColour(fond, face, cube);
        cubesFound += whole;
    }
    QCOMPARE(cubesFound, 7);
}

void TestArtwork::aboutIcon_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
}

// Opaque, navy to white: the dark disc sits in the right half, the left edge is light texture.
void TestArtwork::aboutIcon()
{
    QFETCH(int, size);
    const QImage icon = load(QStringLiteral(":/about/icon-%1.pam").arg(size));
    QVERIFY(!icon.isNull());

    qint64 leftLight = 0, rightLight = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb c = icon.pixel(x, y);
            QVERIFY2(qAlpha(c) == 255, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            // Shades from navy to white are never warmer than they are blue.
            QVERIFY2(qBlue(c) >= qRed(c) && qBlue(c) >= qGreen(c),
                     qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(describe(c))));
            (x < size / 2 ? leftLight : rightLight) += qGray(c);
        }
    QVERIFY(leftLight > rightLight);

    const QRgb centre = icon.pixel(size * 22 / 32, size / 2);
    QVERIFY2(qRed(centre) < 40 && qGreen(centre) < 40 && qBlue(centre) < 100 &&
                 qBlue(centre) > qRed(centre),
             qPrintable(describe(centre)));

    int nearWhite = 0;
    for (int y = 0; y < size; ++y)
        nearWhite += qGray(icon.pixel(1, y)) > 225;
    QVERIFY(nearWhite > 0);
}

QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"
