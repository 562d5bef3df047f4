// The calibration fit from metered deliveries: the deliveries' file read and
// refused line by line, and the fit against a known tank whose fill was
// computed with noise.
#include "common/SyntheticDeliveries.h"
#include "config/DeliveryFit.h"
#include "config/Error.h"
#include "config/TankShape.h"

#include <QTest>

#include <cmath>

namespace {

// The nominal tank the fits start from: the drawing's, level, the gauge's zero
// at the bottom.
TTankShape nominal()
{
    // The shape is the one the synthetic fill uses, so diameter and length are already right when
    // a fit starts and just tilt and zero have to move.
    TTankShape s = StandardFill().Tank;
    // A level start gives the fit no hint of the true tilt. middleThirdLeavesTheTiltUndetermined
    // also relies on this 0, which must come back untouched when the tilt cannot be found.
    s.Slope = 0;
    return s;
}

// Returns a reference into fit.Params, so the fit has to outlive it: bind the fit to a variable
// first, as the tests here do. A parameter that is not listed ends the whole test run through
// qFatal, which does not return and so needs no value after it.
const TFittedParam &param(const TDeliveryFit &fit, TFitParam p)
{
    for (const TFittedParam &r : fit.Params) {
        if (r.Param == p)
            return r;
    }
    qFatal("no such parameter in the fit");
}

// The largest difference between the fitted tank's table and the true tank's,
// per cent of the full volume, over the gauge's readings 0 .. hmax.
double worstTablePercent(const TDeliveryFit &fit, const TSyntheticFill &truth, int32_t hmax)
{
    // Each table is built with its own zero. An error in the tilt that the fitted zero makes up
    // for therefore does not count, as only the resulting volumes are compared.
    const TShapeTable fitted = ShapeTable(fit.Shape, hmax, TVolumeUnit::Litre, fit.Zero);
    const TShapeTable real = ShapeTable(truth.Tank, hmax, TVolumeUnit::Litre, truth.Zero);
    // Dividing cubic millimetres by 1e6 gives litres, the unit both tables are asked for, so the
    // percentage is taken between like quantities.
    const double full = FullVolume(truth.Tank) / 1e6;
    const auto d = LargestDifference(fitted.Rows, real.Rows, full);
    // LargestDifference ignores rows that have no partner, so tables of unequal length are caught
    // here. The answer 100 is far above the 0.2 the caller allows and makes the test fail.
    if (!d || fitted.Rows.size() != real.Rows.size())
        return 100;
    return d->Percent;
}

// Turns a refusal into text that can be compared. An empty result means that nothing was thrown,
// which refusesWhatCannotBeFitted uses to check an accepted call. Exceptions of other types pass
// through and fail the test.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const TError &e) {
        return e.Message();
    }
    return {};
}

} // namespace

class TestDeliveryFit : public QObject {
    Q_OBJECT
private slots:
    void readsDeliveries_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Volumes are expected in litres whatever unit the text uses, and the line numbers count
        // from 1 with headers and blank lines included.
        QTest::addColumn<QVector<double>>("volumes");
        QTest::addColumn<QVector<int>>("lines");

        QTest::newRow("semicolons, decimal commas, a header")
            << QByteArray("Уровень до;Уровень после;Объём, л\n100,5;350;1200,25\n\n350;600,5;1500\n")
            << QVector<double>{1200.25, 1500} << QVector<int>{2, 4};
        // With commas between the columns the decimals need points. The \r\n endings must not
        // stick to the last column.
        QTest::newRow("commas, decimal points, no header")
            << QByteArray("100.5,350,1200.25\r\n350,600.5,1500\r\n") << QVector<double>{1200.25, 1500}
            << QVector<int>{1, 2};
        // The unit is read for each line: 1,2 м3 becomes 1200 litres while the next line's 1500 л
        // stays as it is. Temperature may be negative, and the date may carry a time.
        QTest::newRow("tabs, a unit column, temperature and date")
            << QByteArray("100\t350\t1,2\tм3\t14,5\t18.12.2026\n350\t600\t1500\tл\t-3\t2026-12-19 08:30\n")
            << QVector<double>{1200, 1500} << QVector<int>{1, 2};
        // No unit column here, so the title alone turns 1,5 into 1500 litres.
        QTest::newRow("the volume column's title names cubic metres")
            << QByteArray("до;после;Объём (м3)\n100;350;1,5\n") << QVector<double>{1500} << QVector<int>{2};
        // 15000 dl are 1500 litres; had the title's litres been used, the result would be 15000.
        QTest::newRow("decilitres on the line win over the title")
            << QByteArray("до;после;Объём, л\n100;350;15000;dl\n") << QVector<double>{1500} << QVector<int>{2};
    }
    void readsDeliveries()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVector<double>, volumes);
        QFETCH(QVector<int>, lines);
        const QVector<TDelivery> d = ReadDeliveries(text);
        // QCOMPARE leaves the function on failure, so the loop below cannot index past the end of
        // the expected lists.
        QCOMPARE(d.size(), volumes.size());
        for (int i = 0; i < d.size(); ++i) {
            QCOMPARE(d[i].Volume, volumes[i]);
            QCOMPARE(d[i].Line, lines[i]);
        }
        // The first two rows start at 100.5 and the others at 100, so the expected level is chosen
        // from the text itself. Both spellings of the decimal sign must give the same number.
        QCOMPARE(d[0].Before, text.contains("100,5") || text.contains("100.5") ? 100.5 : 100.0);
        QCOMPARE(d[0].After, 350.0);
    }

    void readsTemperatureAndDate()
    {
        // The second line stops after the volume: a missing temperature is an empty optional, not
        // 0, and a missing date is an empty string. The date is kept as the text that was read.
        const QVector<TDelivery> d = ReadDeliveries("100;350;1200;14,5;18.12.2026\n350;600;1500\n");
        QCOMPARE(d.size(), 2);
        QVERIFY(d[0].Temperature.has_value());
        QCOMPARE(*d[0].Temperature, 14.5);
        QCOMPARE(d[0].Date, QStringLiteral("18.12.2026"));
        QVERIFY(!d[1].Temperature.has_value());
        QVERIFY(d[1].Date.isEmpty());
    }

    // Every bad line is named with its number, all of them at once.
    void refusesBadLines()
    {
        const QString message = errorOf([] {
            (void)ReadDeliveries("до;после;объём\n"
                                 "100;350;1200\n"
                                 "350;300;1000\n"      // 3: the level falls
                                 "400;abc;1000\n"      // 4: not a number
                                 "500;600\n"           // 5: two columns
                                 "600;700;-5\n"        // 6: a volume below zero
                                 "700;800;900;вчера\n" // 7: neither unit, temperature nor date
                                 "800;900;1000;л\n");
        });
        // The heading is followed directly by the first bad line. The loop below checks just that
        // the other messages are present, not their order.
        QVERIFY2(message.startsWith(QStringLiteral("Заправки не прочитаны\nСтрока 3: ")), qPrintable(message));
        for (const QString &line : {QStringLiteral("Строка 3: уровень после (300 мм) не выше уровня до (350 мм)"),
                                    QStringLiteral("Строка 4: уровень после: «abc» — не число"),
                                    QStringLiteral("Строка 5: нужны уровень до (мм), уровень после (мм) и объём, а "
                                                   "столбцов 2"),
                                    QStringLiteral("Строка 6: объём должен быть больше нуля"),
                                    QStringLiteral("Строка 7: столбец 4 («вчера»)")})
            QVERIFY2(message.contains(line), qPrintable(message + QStringLiteral("\n— lacks —\n") + line));
        QVERIFY2(!message.contains(QStringLiteral("Строка 2")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Строка 8")), qPrintable(message));
        // A file with nothing but a title is an error of its own, not an empty list.
        QCOMPARE(errorOf([] { (void)ReadDeliveries("до;после;объём\n"); }),
                 QStringLiteral("В файле нет ни одной заправки"));
    }

    void parsesFreeParameters()
    {
        QVector<TFitParam> p;
        QString why;
        // The parameters come out in the order they are written.
        QVERIFY(ParseFitParams(QStringLiteral("tilt,zero,diameter,length"), p, &why));
        QCOMPARE(p, (QVector<TFitParam>{TFitParam::Tilt, TFitParam::Zero, TFitParam::Diameter, TFitParam::Length}));
        // One unknown word refuses the whole list, although tilt before it is valid, and the
        // reason quotes the word along with the names that may be used.
        QVERIFY(!ParseFitParams(QStringLiteral("tilt,width"), p, &why));
        QCOMPARE(why, QStringLiteral("неизвестный параметр «width» (tilt, zero, diameter, length)"));
        QVERIFY(!ParseFitParams(QStringLiteral("zero,zero"), p, &why));
        QCOMPARE(why, QStringLiteral("параметр zero назван дважды"));
    }

    // The fill from near empty to near full: the tilt's size and the zero are
    // found, and the fitted table matches the true one at every level, with
    // the noise and without it; one step metered 10 % wrong is named and does
    // not spoil the rest.
    void fitsTheFill_data()
    {
        // Meter noise is a fraction, so 0.0025 is 0.25 %, while gauge noise is in millimetres. The
        // wrong step counts from 0, with -1 for none.
        QTest::addColumn<double>("meterNoise");
        QTest::addColumn<double>("gaugeNoise");
        QTest::addColumn<int>("wrongStep");
        QTest::addColumn<double>("allowance"); // for tilt (mm/m) and zero (mm)

        QTest::newRow("without noise") << 0.0 << 0.0 << -1 << 0.2;
        QTest::newRow("meter 0.25 %, gauge ±0.5 mm") << 0.0025 << 0.5 << -1 << 3.0;
        // Step 17 lies near the middle of the 36 steps and step 4 near the bottom, so an outlier
        // is tried in both places.
        QTest::newRow("one step 10 % wrong") << 0.0025 << 0.5 << 17 << 3.0;
        QTest::newRow("a low step 10 % wrong") << 0.0025 << 0.5 << 4 << 3.0;
    }
    void fitsTheFill()
    {
        QFETCH(double, meterNoise);
        QFETCH(double, gaugeNoise);
        QFETCH(int, wrongStep);
        QFETCH(double, allowance);
        TSyntheticFill truth = StandardFill();
        truth.MeterNoise = meterNoise;
        truth.GaugeNoise = gaugeNoise;
        truth.WrongStep = wrongStep;
        // The fill is written as text and read back, so the fit gets its deliveries the way a file
        // would supply them.
        const QVector<TDelivery> deliveries = ReadDeliveries(SyntheticDeliveries(truth));
        // The wrong step is used as an index into the residuals further down, which holds only
        // while there is one residual for each of these 36 deliveries.
        QCOMPARE(deliveries.size(), 36);

        const TDeliveryFit fit = FitDeliveries(nominal(), 0, deliveries);
        QVERIFY(fit.Undetermined.isEmpty());
        // The fit reports that it cannot tell which way the tank leans, so the tilt is compared by
        // size below: -20.5 is off by 0.5, the same as 20.5. The zero is compared with its sign.
        QVERIFY(fit.TiltSignUnknown);
        const TFittedParam &tilt = param(fit, TFitParam::Tilt);
        const TFittedParam &zero = param(fit, TFitParam::Zero);
        QVERIFY(tilt.Determined && zero.Determined);
        QVERIFY2(std::abs(std::abs(tilt.Value) - 20) <= allowance, qPrintable(QString::number(tilt.Value)));
        QVERIFY2(std::abs(zero.Value - 15) <= allowance, qPrintable(QString::number(zero.Value)));
        // The found values must also be the ones in Zero and Shape, because the table is built
        // from those two and not from Params.
        QCOMPARE(fit.Zero, zero.Value);
        QCOMPARE(fit.Shape.Slope, tilt.Value);
        // Uncertainties that are numbers, small against the allowance.
        QVERIFY2(tilt.Sigma > 0 && tilt.Sigma < 3, qPrintable(QString::number(tilt.Sigma)));
        QVERIFY2(zero.Sigma > 0 && zero.Sigma < 3, qPrintable(QString::number(zero.Sigma)));

        const int32_t hmax = 2300;
        const double worst = worstTablePercent(fit, truth, hmax);
        // The limit is 0.2 % of the full volume in all rows, so noise and a wrong step may shift
        // tilt and zero within their allowance but hardly the table.
        QVERIFY2(worst <= 0.2, qPrintable(QString::number(worst)));

        QCOMPARE(fit.Residuals.size(), 36);
        if (wrongStep >= 0) {
            // Outliers holds line numbers of the file, whereas Residuals is indexed by step;
            // SyntheticLine converts from one to the other.
            QCOMPARE(fit.Outliers, QVector<int>{SyntheticLine(wrongStep)});
            // The percentage is taken of the metered volume, so a 10 % excess does not read as 10:
            // 1000 litres metered as 1100 leave 100 / 1100, about 9.09 %.
            const TDeliveryResidual &r = fit.Residuals[wrongStep];
            QVERIFY(r.Outlier);
            // Metered 10 % more than went in.
            QVERIFY2(std::abs(r.Percent - 100.0 * 0.1 / 1.1) < 1.5, qPrintable(QString::number(r.Percent)));
        } else {
            QVERIFY(fit.Outliers.isEmpty());
        }
        for (const TDeliveryResidual &r : fit.Residuals) {
            // A positive residual means that the meter showed more than the fitted tank took in.
            QCOMPARE(r.Litres, r.Metered - r.Fitted);
            // An absolute tolerance is used because the percentage can be close to zero, where the
            // relative comparison of QCOMPARE would be too strict.
            QVERIFY(std::abs(r.Percent - 100 * r.Litres / r.Metered) < 1e-9);
            if (!r.Outlier)
                QVERIFY2(std::abs(r.Percent) < 3, qPrintable(QString::number(r.Percent)));
        }
    }

    // All steps between 40 % and 60 % of the height: the tilt is not fixed,
    // and the fit says so instead of giving a number; the table keeps the
    // start's tilt.
    void middleThirdLeavesTheTiltUndetermined()
    {
        TSyntheticFill truth = StandardFill();
        // These limits are 960 and 1440 mm, evenly about the middle of a 2400 mm height.
        truth.From = 0.4 * 2400;
        truth.To = 0.6 * 2400;
        const TDeliveryFit fit = FitDeliveries(nominal(), 0, ReadDeliveries(SyntheticDeliveries(truth)));
        QVERIFY(fit.Undetermined.contains(TFitParam::Tilt));
        QVERIFY(!param(fit, TFitParam::Tilt).Determined);
        QCOMPARE(fit.Shape.Slope, 0.0);
        // An undetermined parameter stays in the list beside the zero; param() above depends on
        // that.
        QCOMPARE(fit.Params.size(), 2);
        // Without a tilt there is no sign to be in doubt about.
        QVERIFY(!fit.TiltSignUnknown);
    }

    void refusesWhatCannotBeFitted()
    {
        const QVector<TDelivery> three = ReadDeliveries("100;350;1200\n350;600;1500\n600;900;1700\n");
        TTankShape vertical;
        vertical.Kind = TTankKind::Vertical;
        vertical.Diameter = 2000;
        // Called without options, the fit tries to free the tilt even for a vertical tank and is
        // refused. Callers with such a tank have to pass a set like the one from DefaultFitParams
        // below.
        QCOMPARE(errorOf([&] { (void)FitDeliveries(vertical, 0, three); }),
                 QStringLiteral("Наклон подбирается только для горизонтального резервуара"));
        TFitOptions all;
        all.Free = {TFitParam::Tilt, TFitParam::Zero, TFitParam::Diameter, TFitParam::Length};
        // Four parameters need at least five deliveries, since an equal number would leave nothing
        // to judge the fit by.
        QCOMPARE(errorOf([&] { (void)FitDeliveries(nominal(), 0, three, all); }),
                 QStringLiteral("Заправок 3, а подбираемых параметров 4: нужно хотя бы на одну заправку больше, чем "
                                "параметров"));
        TFitOptions diameter;
        diameter.Free = DefaultFitParams(TTankKind::Vertical);
        QCOMPARE(diameter.Free, QVector<TFitParam>{TFitParam::Diameter});
        // Three deliveries are enough for one free parameter, so the same tank is accepted once
        // the diameter is freed instead of the tilt.
        QVERIFY(errorOf([&] { (void)FitDeliveries(vertical, 0, three, diameter); }).isEmpty());
        // A flat bottom: the zero changes no delivery's volume, and is not fixed.
        TFitOptions zero;
        zero.Free = {TFitParam::Zero};
        // Rising from 100 to 350 is 250 mm of liquid whatever the zero is, so the starting zero of
        // 7 has to come back as it was.
        const TDeliveryFit fit = FitDeliveries(vertical, 7, three, zero);
        QCOMPARE(fit.Undetermined, QVector<TFitParam>{TFitParam::Zero});
        QCOMPARE(fit.Zero, 7.0);
    }

    // A vertical cylinder's diameter and the zero, found from a fill of a
    // tank whose drawing was 2 % off.
    void fitsAVerticalTanksDiameter()
    {
        TSyntheticFill truth;
        truth.Tank.Kind = TTankKind::Vertical;
        truth.Tank.Diameter = 2040;
        truth.Tank.Height = 3000;
        truth.Zero = 20;
        truth.From = 100;
        truth.To = 2900;
        truth.Steps = 20;
        // Copied after the height is set, so start and truth differ in the diameter alone: 2040 is
        // 2000 plus 2 %.
        TTankShape start = truth.Tank;
        start.Diameter = 2000;
        TFitOptions options;
        // Only the diameter is free. The gauge's zero is passed to the fit as 20, its true value.
        options.Free = {TFitParam::Diameter};
        const TDeliveryFit fit = FitDeliveries(start, 20, ReadDeliveries(SyntheticDeliveries(truth)), options);
        const TFittedParam &d = param(fit, TFitParam::Diameter);
        QVERIFY(d.Determined);
        QCOMPARE(d.Start, 2000.0);
        // A fit that did not move from its start would be off by 40, well outside this limit of 3.
        QVERIFY2(std::abs(d.Value - 2040) < 3, qPrintable(QString::number(d.Value)));
        QVERIFY(!fit.TiltSignUnknown);
    }

    void largestDifference()
    {
        // The row differences are 0, 2, -5 and 0, and the fifth value has no partner. The largest
        // is in row 2, which is level 20 at 10 mm a row. Units keeps the sign of first minus
        // second, while Percent is a size: 5 of 1000 is 0.5.
        const auto d = LargestDifference({0, 100, 200, 300}, {0, 98, 205, 300, 999}, 1000);
        QVERIFY(d.has_value());
        QCOMPARE(d->Level, 20);
        QCOMPARE(d->Units, -5.0);
        QCOMPARE(d->Percent, 0.5);
        // With no common row there is no difference at all, which is not the same as a difference
        // of 0; worstTablePercent counts it as 100.
        QVERIFY(!LargestDifference({}, {1, 2}, 1000).has_value());
    }
};

// The tests need no window, so a main without the GUI is enough. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestDeliveryFit)
#include "tst_deliveryfit.moc"
