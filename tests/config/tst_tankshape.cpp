// Volumes and tables from a tank's shape, against the geometry's formulas
// written out here.
#include "config/Error.h"
#include "config/TankShape.h"
#include "config/TankTable.h"

#include <QTest>

#include <cmath>

namespace {

const double Pi = std::acos(-1.0);

// The circular segment of radius r filled to depth h: r^2 acos((r - h) / r) -
// (r - h) sqrt(2 r h - h^2).
double segment(double r, double h)
{
    return r * r * std::acos((r - h) / r) - (r - h) * std::sqrt(2 * r * h - h * h);
}

// The integral of segment(r, y) dy: with u = r - y, w = sqrt(r^2 - u^2),
// -(r^2 u acos(u / r) - r^2 w + w^3 / 3).
double segmentIntegral(double r, double y)
{
    const double u = r - y;
    const double w = std::sqrt(r * r - u * u);
    return -(r * r * u * std::acos(u / r) - r * r * w + w * w * w / 3);
}

TTankShape horizontal(double d, double l, TTankEnds ends = TTankEnds::Flat)
{
    TTankShape s;
    s.Kind = TTankKind::Horizontal;
    s.Diameter = d;
    s.Length = l;
    s.Ends = ends;
    return s;
}

constexpr double Litre = 1e6;

} // namespace

Q_DECLARE_METATYPE(TTankShape)

class TestTankShape : public QObject {
    Q_OBJECT
private slots:
    // Volumes in litres worked from the formulas above, with an allowance in
    // litres (the closed forms agree to rounding; integrated shapes to 0.01 %
    // of the full volume).
    void volumes_data()
    {
        QTest::addColumn<TTankShape>("shape");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("litres");
        QTest::addColumn<double>("allowance");

        // D 2000, L 5000, flat ends: segment(1000, h) * 5000.
        const TTankShape flat = horizontal(2000, 5000);
        QTest::newRow("flat, empty") << flat << 0.0 << 0.0 << 1e-9;
        // segment(1000, 500) = 1e6 pi / 3 - 500 * 866.0254 = 614184.85 mm^2.
        QTest::newRow("flat, 500") << flat << 500.0 << 614184.8507 * 5000 / Litre << 1e-3;
        QTest::newRow("flat, half") << flat << 1000.0 << Pi * 1e6 / 2 * 5000 / Litre << 1e-6;
        QTest::newRow("flat, 1700") << flat << 1700.0 << segment(1000, 1700) * 5000 / Litre << 1e-6;
        QTest::newRow("flat, full") << flat << 2000.0 << Pi * 1e6 * 5000 / Litre << 1e-6;
        QTest::newRow("flat, above the top") << flat << 2500.0 << Pi * 1e6 * 5000 / Litre << 1e-6;

        // 2:1 ellipsoidal ends, depth 500: the two ends make an ellipsoid of
        // semi-axes 500, 1000, 1000 cut at h: pi * 500 * h^2 (3000 - h) / 3000.
        const TTankShape ell = horizontal(2000, 5000, TTankEnds::Ellipsoidal);
        for (double h : {0.0, 300.0, 1000.0, 1600.0, 2000.0}) {
            const double ends = Pi * 500 * h * h * (3000 - h) / 3000;
            QTest::addRow("ellipsoidal 2:1, %g", h) << ell << h << (segment(1000, h) * 5000 + ends) / Litre << 1e-6;
        }
        // A given depth, 300: full, the cylinder and an ellipsoid 4/3 pi 300 1000^2.
        TTankShape ell300 = ell;
        ell300.HeadDepth = 300;
        QTest::newRow("ellipsoidal 300, full")
            << ell300 << 2000.0 << (Pi * 1e6 * 5000 + 4.0 / 3 * Pi * 300 * 1e6) / Litre << 1e-6;

        // Hemispheres: one sphere of radius 1000, its cap of height h: pi h^2 (3 r - h) / 3.
        const TTankShape hemi = horizontal(2000, 5000, TTankEnds::Hemispherical);
        for (double h : {0.0, 250.0, 1000.0, 1900.0, 2000.0}) {
            const double cap = Pi * h * h * (3000 - h) / 3;
            QTest::addRow("hemispherical, %g", h) << hemi << h << (segment(1000, h) * 5000 + cap) / Litre << 1e-6;
        }

        // Torispherical ends with crown D and knuckle 0.06 D hold 0.0809 D^3
        // each, the figure handbooks give for this dished end: D 2400, L 6000.
        const TTankShape tori = horizontal(2400, 6000, TTankEnds::Torispherical);
        const double toriFull = Pi * 1200 * 1200 * 6000 + 2 * 0.0809 * 2400.0 * 2400 * 2400;
        QTest::newRow("torispherical, empty") << tori << 0.0 << 0.0 << 1e-9;
        QTest::newRow("torispherical, full") << tori << 2400.0 << toriFull / Litre << toriFull / Litre * 1e-3;
        // The tank is symmetric about its axis' level: half full at half the height.
        QTest::newRow("torispherical, half") << tori << 1200.0 << toriFull / 2 / Litre << toriFull / Litre * 1e-3;

        // Vertical cylinder: pi r^2 h up to its height.
        TTankShape vertical;
        vertical.Kind = TTankKind::Vertical;
        vertical.Diameter = 1500;
        vertical.Height = 3000;
        QTest::newRow("vertical, empty") << vertical << 0.0 << 0.0 << 1e-9;
        QTest::newRow("vertical, 1234") << vertical << 1234.0 << Pi * 750 * 750 * 1234 / Litre << 1e-6;
        QTest::newRow("vertical, full") << vertical << 3000.0 << Pi * 750 * 750 * 3000 / Litre << 1e-6;
        QTest::newRow("vertical, above the top") << vertical << 3500.0 << Pi * 750 * 750 * 3000 / Litre << 1e-6;

        // Rectangular: length * width * level.
        TTankShape box;
        box.Kind = TTankKind::Rectangular;
        box.Length = 2000;
        box.Width = 1200;
        box.Height = 1000;
        QTest::newRow("rectangular, empty") << box << 0.0 << 0.0 << 1e-9;
        QTest::newRow("rectangular, 10") << box << 10.0 << 24.0 << 1e-9;
        QTest::newRow("rectangular, 999") << box << 999.0 << 2397.6 << 1e-9;
        QTest::newRow("rectangular, full") << box << 1000.0 << 2400.0 << 1e-9;

        // Tilted, flat ends: the depth falls along the axis as y(x) = h - s x
        // (gauge in the middle), and where it stays within 0 .. D the volume is
        // the integral of segment(r, y) dx = (F(y at the first end) - F(y at
        // the second end)) / s, F being segmentIntegral.
        TTankShape tilted = horizontal(2000, 5000);
        tilted.Slope = 40; // 0.04: the depth changes by 200 mm over the length
        for (double h : {300.0, 1000.0, 1500.0}) {
            const double s = 0.04;
            const double v = (segmentIntegral(1000, h + s * 2500) - segmentIntegral(1000, h - s * 2500)) / s;
            QTest::addRow("tilted 40 mm/m, gauge in the middle, %g", h) << tilted << h << v / Litre
                                                                        << Pi * 1e6 * 5000 / Litre * 1e-4;
        }
        // The gauge 2000 toward the higher end reads 80 mm less than the middle would.
        TTankShape offset = tilted;
        offset.GaugeOffset = 2000;
        {
            const double s = 0.04;
            const double mid = 800 + s * 2000;
            const double v = (segmentIntegral(1000, mid + s * 2500) - segmentIntegral(1000, mid - s * 2500)) / s;
            QTest::newRow("tilted, gauge 2000 toward the second end, 800")
                << offset << 800.0 << v / Litre << Pi * 1e6 * 5000 / Litre * 1e-4;
        }
        // A plane through the centre halves the tank, whatever the tilt and the ends.
        TTankShape tiltedTori = tori;
        tiltedTori.Slope = -25;
        QTest::newRow("tilted torispherical, half") << tiltedTori << 1200.0 << toriFull / 2 / Litre
                                                    << toriFull / Litre * 1e-3;
        // So low that only the lower end holds liquid: none at the gauge, some at the end.
        QTest::newRow("tilted, empty at every point") << tilted << -200.0 << 0.0 << 1e-9;
    }

    void volumes()
    {
        QFETCH(TTankShape, shape);
        QFETCH(double, level);
        QFETCH(double, litres);
        QFETCH(double, allowance);
        CheckTankShape(shape);
        const double got = LiquidVolume(shape, level) / Litre;
        QVERIFY2(std::abs(got - litres) <= allowance,
                 qPrintable(QStringLiteral("%1 л, expected %2 л").arg(got, 0, 'f', 6).arg(litres, 0, 'f', 6)));
    }

    // The closed forms against the integration of cross sections along the
    // whole length, at every 10 mm: within 0.01 % of the full volume.
    void closedFormsAgreeWithIntegration_data()
    {
        QTest::addColumn<TTankShape>("shape");
        QTest::newRow("flat") << horizontal(2400, 6000);
        QTest::newRow("ellipsoidal 2:1") << horizontal(2400, 6000, TTankEnds::Ellipsoidal);
        TTankShape deep = horizontal(1800, 4000, TTankEnds::Ellipsoidal);
        deep.HeadDepth = 700;
        QTest::newRow("ellipsoidal, depth 700") << deep;
        QTest::newRow("hemispherical") << horizontal(3000, 9000, TTankEnds::Hemispherical);
        QTest::newRow("small hemispherical") << horizontal(500, 300, TTankEnds::Hemispherical);
    }

    void closedFormsAgreeWithIntegration()
    {
        QFETCH(TTankShape, shape);
        const double full = FullVolume(shape);
        QCOMPARE(LiquidVolume(shape, shape.Diameter), full);
        for (int level = 0; level <= int(shape.Diameter); level += 10) {
            const double closed = LiquidVolume(shape, level);
            const double integrated = LiquidVolumeIntegrated(shape, level);
            QVERIFY2(std::abs(closed - integrated) <= full * 1e-4,
                     qPrintable(QStringLiteral("level %1: %2 against %3").arg(level).arg(closed).arg(integrated)));
        }
    }

    // Torispherical ends have no closed form at a level; their full volume has
    // one (a torus' part and a sphere's cap), and a crown as small as the
    // tank's radius makes them hemispheres.
    void torisphericalChecks_data()
    {
        QTest::addColumn<double>("crown");
        QTest::addColumn<double>("knuckle");
        QTest::newRow("crown D, knuckle 0.06 D (defaults)") << 0.0 << 0.0;
        QTest::newRow("crown D, knuckle 0.1 D") << 2400.0 << 240.0;
        QTest::newRow("crown 0.8 D, knuckle 0.154 D") << 1920.0 << 369.6;
        QTest::newRow("crown r: a hemisphere") << 1200.0 << 100.0;
    }

    void torisphericalChecks()
    {
        QFETCH(double, crown);
        QFETCH(double, knuckle);
        TTankShape tori = horizontal(2400, 6000, TTankEnds::Torispherical);
        tori.CrownRadius = crown;
        tori.KnuckleRadius = knuckle;
        CheckTankShape(tori);
        const double full = FullVolume(tori);
        QVERIFY(std::abs(LiquidVolume(tori, 2400) - full) <= full * 1e-4);
        QVERIFY(std::abs(LiquidVolumeIntegrated(tori, 2400) - full) <= full * 1e-4);
        QCOMPARE(LiquidVolume(tori, 0), 0.0);
        // The end's depth: crown - sqrt((crown - k)^2 - (r - k)^2).
        const double rc = crown > 0 ? crown : 2400;
        const double k = knuckle > 0 ? knuckle : 144;
        QVERIFY(std::abs(HeadDepth(tori) - (rc - std::sqrt((rc - k) * (rc - k) - (1200 - k) * (1200 - k)))) < 1e-9);
        if (rc == 1200) {
            const TTankShape hemi = horizontal(2400, 6000, TTankEnds::Hemispherical);
            for (int level = 0; level <= 2400; level += 100)
                QVERIFY(std::abs(LiquidVolume(tori, level) - LiquidVolume(hemi, level)) <= full * 1e-4);
        }
    }

    void publishedTorisphericalEnds_data()
    {
        QTest::addColumn<double>("crown");
        QTest::addColumn<double>("knuckle");
        QTest::addColumn<double>("depth");
        QTest::addColumn<double>("volume");
        // Handbooks' figures, in parts of D and D^3, to their three or four
        // figures: the dished end (crown D, knuckle 0.06 D) 0.169 D deep holding
        // 0.0809 D^3; the Kloepper end (crown D, knuckle 0.1 D) 0.1935 D deep
        // holding 0.0990 D^3; the semi-ellipsoidal "Korbbogen" end (crown 0.8 D,
        // knuckle 0.154 D) 0.255 D deep.
        QTest::newRow("dished") << 1000.0 << 60.0 << 0.169 << 0.0809;
        QTest::newRow("Kloepper") << 1000.0 << 100.0 << 0.1935 << 0.0990;
        QTest::newRow("Korbbogen") << 800.0 << 154.0 << 0.255 << 0.0;
    }

    void publishedTorisphericalEnds()
    {
        QFETCH(double, crown);
        QFETCH(double, knuckle);
        QFETCH(double, depth);
        QFETCH(double, volume);
        TTankShape f = horizontal(1000, 1000, TTankEnds::Torispherical);
        f.CrownRadius = crown;
        f.KnuckleRadius = knuckle;
        QVERIFY2(std::abs(HeadDepth(f) / 1000 - depth) < 0.001, qPrintable(QString::number(HeadDepth(f))));
        if (volume > 0) {
            const double end = (FullVolume(f) - Pi * 500 * 500 * 1000) / 2 / 1e9;
            QVERIFY2(std::abs(end - volume) / volume < 2e-3, qPrintable(QString::number(end)));
        }
    }

    // A tilt of 0, however given, is the untilted tank, to the last unit; a
    // tilt's volumes rise with the level, and the tilt moves the liquid.
    void tiltZeroIsUntilted_data()
    {
        QTest::addColumn<TTankShape>("shape");
        QTest::newRow("flat") << horizontal(2400, 6000);
        QTest::newRow("ellipsoidal") << horizontal(2400, 6000, TTankEnds::Ellipsoidal);
        QTest::newRow("hemispherical") << horizontal(2000, 5000, TTankEnds::Hemispherical);
        QTest::newRow("torispherical") << horizontal(2400, 6000, TTankEnds::Torispherical);
    }

    void tiltZeroIsUntilted()
    {
        QFETCH(TTankShape, shape);
        const TShapeTable plain = ShapeTable(shape, 2500, TVolumeUnit::Litre);
        TTankShape zero = shape;
        zero.Slope = SlopeFromEndHeights(shape.Length, 350, 350);
        QCOMPARE(zero.Slope, 0.0);
        zero.GaugeOffset = 1000;
        QCOMPARE(ShapeTable(zero, 2500, TVolumeUnit::Litre).Rows, plain.Rows);
        QCOMPARE(ShapeTable(zero, 2500, TVolumeUnit::Millilitre).Rows,
                 ShapeTable(shape, 2500, TVolumeUnit::Millilitre).Rows);

        TTankShape tilted = shape;
        tilted.Slope = 10;
        tilted.GaugeOffset = 1000;
        const TShapeTable t = ShapeTable(tilted, 2500, TVolumeUnit::Litre);
        QVERIFY(t.Rows != plain.Rows);
        // The gauge toward the higher end: liquid already lies at the lower end at reading 0.
        QVERIFY(t.Rows.first() > 0);
        for (int i = 1; i < t.Rows.size(); ++i)
            QVERIFY(t.Rows[i] > t.Rows[i - 1]);
        // Full at last, as the untilted tank: the same volume.
        QVERIFY(std::abs(t.Rows.last() - plain.Rows.last()) <= 1);
    }

    void slopeFromEndHeights()
    {
        // 30 mm over 5000 along the axis: the run is sqrt(5000^2 - 30^2).
        QVERIFY(std::abs(SlopeFromEndHeights(5000, 100, 130) - 1000 * 30 / std::sqrt(5000.0 * 5000 - 900)) < 1e-12);
        QVERIFY(SlopeFromEndHeights(5000, 130, 100) < 0);
        QVERIFY_THROWS_EXCEPTION(TError, (void)SlopeFromEndHeights(5000, 0, 5000));
        QVERIFY_THROWS_EXCEPTION(TError, (void)SlopeFromEndHeights(0, 0, 1));
    }

    // The table: every 10 mm, rounded to whole units with halves away from
    // zero. 
    void tableRoundsHalvesAwayFromZero()
    {
        TTankShape box;
        box.Kind = TTankKind::Rectangular;
        box.Length = 1000;
        box.Width = 50;
        box.Width = 150; // 1.5 l every 10 mm: 0, 1.5, 3, 4.5, 6 (4.5 to 5, not to the even 4)
        QCOMPARE(ShapeTable(box, 40, TVolumeUnit::Litre).Rows, (QVector<int32_t>{0, 2, 3, 5, 6}));
        QCOMPARE(ShapeTable(box, 40, TVolumeUnit::Decilitre).Rows, (QVector<int32_t>{0, 15, 30, 45, 60}));
        QCOMPARE(ShapeTable(box, 40, TVolumeUnit::Millilitre).Rows, (QVector<int32_t>{0, 1500, 3000, 4500, 6000}));
        // hmax 45: levels up to 40 (hmax div 10 + 1 rows).
        QCOMPARE(ShapeTable(box, 45, TVolumeUnit::Litre).Rows.size(), 5);
        QVERIFY(ShapeTable(box, 40, TVolumeUnit::Litre).Note.isEmpty());
    }

    void tableOfTheEditorsRows()
    {
        // D 2400, L 6000, torispherical: the common tank; 2400 / 10 + 1 rows,
        // each the volume at its level, rounded.
        const TTankShape tori = horizontal(2400, 6000, TTankEnds::Torispherical);
        const TShapeTable t = ShapeTable(tori, 2400, TVolumeUnit::Litre);
        QCOMPARE(t.Rows.size(), 241);
        QVERIFY(t.Note.isEmpty());
        for (int r : {0, 1, 57, 120, 240})
            QCOMPARE(t.Rows[r], int32_t(std::round(LiquidVolume(tori, r * 10) / Litre)));
        QCOMPARE(t.Rows.last(), int32_t(std::round(FullVolume(tori) / Litre)));
    }

    // Above the top the volume does not rise: the table ends at the first full
    // row and says so; the rows the editor stores above it are 0.
    void tableCutWhereFull_data()
    {
        QTest::addColumn<TTankShape>("shape");
        QTest::addColumn<int>("hmax");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("unit");
        const int l = int(TVolumeUnit::Litre);
        TTankShape vertical;
        vertical.Kind = TTankKind::Vertical;
        vertical.Diameter = 1000;
        vertical.Height = 1005;
        QTest::newRow("vertical, top at 1005") << vertical << 1500 << 102 << l;
        QTest::newRow("horizontal, full at 1000") << horizontal(1000, 3000) << 1500 << 101 << l;
        TTankShape tilted = horizontal(1000, 3000, TTankEnds::Ellipsoidal);
        tilted.Slope = 20;
        tilted.GaugeOffset = -1500; // at the lower end: full when it reads D + 1500 * 0.04 = 1060
        // In decilitres: the first 10 mm at the gauge hold only 0.3 l.
        QTest::newRow("tilted, gauge at the lower end") << tilted << 2000 << 107 << int(TVolumeUnit::Decilitre);
    }

    void tableCutWhereFull()
    {
        QFETCH(TTankShape, shape);
        QFETCH(int, hmax);
        QFETCH(int, rows);
        QFETCH(int, unit);
        const double per = UnitVolume(TVolumeUnit(unit));
        const TShapeTable t = ShapeTable(shape, hmax, TVolumeUnit(unit));
        QCOMPARE(t.Rows.size(), rows);
        QCOMPARE(t.RowsWanted, hmax / 10 + 1);
        QVERIFY(std::abs(t.Rows.last() - FullVolume(shape) / per) <= 1);
        QVERIFY(t.Rows[rows - 2] < t.Rows.last());
        QVERIFY(t.Note.contains(QStringLiteral("%1 мм").arg((rows - 1) * 10)));
        const QVector<int32_t> stored = ShapeTableRows(t);
        QCOMPARE(stored.size(), hmax / 10 + 1);
        QCOMPARE(stored.mid(0, rows), t.Rows);
        for (int r = rows; r < stored.size(); ++r)
            QCOMPARE(stored[r], 0);
    }

    void errors_data()
    {
        QTest::addColumn<TTankShape>("shape");
        QTest::addColumn<int>("hmax");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("message");
        const int l = int(TVolumeUnit::Litre);
        QTest::newRow("no diameter") << horizontal(0, 5000) << 1000 << l << QStringLiteral("Диаметр");
        QTest::newRow("no length") << horizontal(2000, 0) << 1000 << l << QStringLiteral("Длина");
        TTankShape crown = horizontal(2000, 5000, TTankEnds::Torispherical);
        crown.CrownRadius = 900;
        QTest::newRow("crown below the radius") << crown << 1000 << l << QStringLiteral("сферы днища");
        TTankShape knuckle = horizontal(2000, 5000, TTankEnds::Torispherical);
        knuckle.KnuckleRadius = 1200;
        QTest::newRow("knuckle above the radius") << knuckle << 1000 << l << QStringLiteral("отбортовки");
        TTankShape steep = horizontal(2000, 5000);
        steep.Slope = 120;
        QTest::newRow("tilt above 10 %") << steep << 1000 << l << QStringLiteral("100 мм/м");
        TTankShape gauge = horizontal(2000, 5000);
        gauge.GaugeOffset = 2600;
        QTest::newRow("gauge beyond the cylinder") << gauge << 1000 << l << QStringLiteral("2500 мм");
        TTankShape box;
        box.Kind = TTankKind::Rectangular;
        box.Length = 1000;
        QTest::newRow("box without width") << box << 1000 << l << QStringLiteral("ширина");
        TTankShape tiltedBox = box;
        tiltedBox.Width = 10;
        tiltedBox.Slope = 5;
        QTest::newRow("tilt of a box") << tiltedBox << 1000 << l << QStringLiteral("Наклон");
        TTankShape small = box;
        small.Width = 50; // 0.5 l each 10 mm: 0, 1, 1
        QTest::newRow("unit too coarse") << small << 40 << l << QStringLiteral("единицу мельче");
        TTankShape huge;
        huge.Kind = TTankKind::Rectangular;
        huge.Length = 30000;
        huge.Width = 30000; // 9000 l each 10 mm: 2^31 ml above 2380 mm
        QTest::newRow("unit too fine") << huge << 4000 << int(TVolumeUnit::Millilitre)
                                       << QStringLiteral("единицу крупнее");
        QTest::newRow("hmax without rows") << horizontal(2000, 5000) << -10 << l << QStringLiteral("hmax");
        TTankShape negative = horizontal(2000, 5000, TTankEnds::Ellipsoidal);
        negative.HeadDepth = -1;
        QTest::newRow("negative depth") << negative << 1000 << l << QStringLiteral("отрицательными");
        TTankShape nan = horizontal(2000, 5000);
        nan.Slope = std::nan("");
        QTest::newRow("not a number") << nan << 1000 << l << QStringLiteral("не числом");
    }

    void errors()
    {
        QFETCH(TTankShape, shape);
        QFETCH(int, hmax);
        QFETCH(int, unit);
        QFETCH(QString, message);
        try {
            (void)ShapeTable(shape, hmax, TVolumeUnit(unit));
            QFAIL("no error");
        } catch (const TError &e) {
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
            QCOMPARE(e.Kind(), TErrorKind::Input);
        }
    }

    void units()
    {
        TVolumeUnit u = TVolumeUnit::Litre;
        QVERIFY(ParseVolumeUnit(QStringLiteral("ml"), u));
        QCOMPARE(u, TVolumeUnit::Millilitre);
        QCOMPARE(UnitName(u), QStringLiteral("мл"));
        QVERIFY(ParseVolumeUnit(QStringLiteral("dl"), u));
        QCOMPARE(UnitVolume(u), 1e5);
        QVERIFY(ParseVolumeUnit(QStringLiteral("l"), u));
        QCOMPARE(u, TVolumeUnit::Litre);
        QVERIFY(!ParseVolumeUnit(QStringLiteral("m3"), u));
    }
};

QTEST_GUILESS_MAIN(TestTankShape)
#include "tst_tankshape.moc"
