/*
 * Turns a text of metered fuel fills into checked deliveries and calibrates a tank model against
 * them. ReadDeliveries converts rows to millimetres and litres and refuses the whole text when a
 * row is wrong. FitDeliveries gathers the starting tank, the free parameters and the deliveries'
 * uncertainties into a Problem, which Residuals presents to Eigen's solver. A robust fit first
 * singles out outliers, then a plain least-squares fit of the rest gives the values and their
 * uncertainties. Parameters the data leave open are held at their start by a second call with
 * fewer free. LargestDifference separately compares two finished tables row by row.
 */
#include "DeliveryFit.h"

#include "Error.h"
#include "TableText.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Both the reader and the fit refuse input through here, so their callers can rely on the kind
// being Input. Since it never returns, code after a failed check may assume that the check held.
[[noreturn]] void bad(const QString &message)
{
    throw TError(message, {}, TErrorKind::Input);
}

// Formats numbers for the messages only: a decimal point whatever the user's locale, and at most
// 10 significant digits, so 1234.50 appears as 1234.5.
QString num(double v)
{
    return QLocale::c().toString(v, 'g', 10);
}

// Litres in one unit the deliveries may name; nothing for another word.
std::optional<double> LitresPerUnit(QString word)
{
    // Case, spaces and dots are dropped before comparing, so "Дл." becomes "дл" and gives 0.1, and
    // "м 3" becomes "м3" and gives 1000. Latin and Cyrillic spellings are listed separately
    // because look-alike letters are different characters.
    word = word.trimmed().toLower().remove(u' ').remove(u'.');
    if (word == QLatin1String("l") || word == QStringLiteral("л"))
        return 1.0;
    if (word == QLatin1String("dl") || word == QStringLiteral("дл"))
        return 0.1;
    if (word == QLatin1String("ml") || word == QStringLiteral("мл"))
        return 0.001;
    if (word == QLatin1String("m3") || word == QStringLiteral("м3") || word == QStringLiteral("m³")
        || word == QStringLiteral("м³"))
        return 1000.0;
    return std::nullopt;
}

bool IsDate(const QString &field)
{
    // Keeps what stands before the first space or "T", so "2026-12-18T10:30" is tested as
    // "2026-12-18". The time itself is not checked.
    const QString day = field.section(QRegularExpression(QStringLiteral("[ T]")), 0, 0);
    // The result is only yes or no and the field is stored as written, so it does not matter which
    // century a two-digit year is read into.
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy", "dd.MM.yy", "yyyy-MM-dd", "dd/MM/yyyy"}) {
        if (QDate::fromString(day, QString::fromLatin1(format)).isValid())
            return true;
    }
    return false;
}

} // namespace

QVector<TDelivery> ReadDeliveries(const QByteArray &bytes)
{
    const TTextRows text = ReadTextRows(bytes);
    QVector<TDelivery> out;
    QStringList errors;
    double titleLitres = 1;
    qsizetype first = 0;
    // Collects an error instead of throwing, so that one pass can report several bad lines. Each
    // line adds at most one error, which the count of hidden errors at the end depends on.
    const auto lineError = [&](int line, const QString &what) {
        errors << QStringLiteral("Строка %1: %2").arg(line).arg(what);
    };
    if (!text.Rows.isEmpty()) {
        const TTextRow &head = text.Rows.first();
        // The first row is a header only if none of its fields reads as a number and at least one
        // holds a letter. A first row with a single readable number is therefore treated as a
        // delivery, and its faults are reported rather than skipped.
        const bool anyNumber = std::any_of(head.Fields.begin(), head.Fields.end(), [&](const QString &f) {
            return ReadTextNumber(f, text.CommaSeparates, nullptr).has_value();
        });
        const bool letters = std::any_of(head.Fields.begin(), head.Fields.end(), [](const QString &f) {
            return std::any_of(f.begin(), f.end(), [](QChar c) { return c.isLetter(); });
        });
        if (!anyNumber && letters) {
            first = 1;
            // The third column is the volume's. For a header with fewer columns, value(2) gives an
            // empty string instead of reading out of range.
            const QString unit = TitleUnit(head.Fields.value(2));
            if (!unit.isEmpty()) {
                const auto litres = LitresPerUnit(unit);
                // An unknown unit is recorded and reading goes on with a factor of 1. That factor
                // never reaches a caller, because a recorded error makes the whole text fail
                // below.
                if (!litres)
                    lineError(head.Line, QStringLiteral("единица объёма «%1» в заголовке неизвестна: л, дл, мл или м3")
                                             .arg(unit));
                else
                    titleLitres = *litres;
            }
        }
    }
    for (qsizetype r = first; r < text.Rows.size(); ++r) {
        const TTextRow &row = text.Rows[r];
        if (row.Fields.size() < 3) {
            lineError(row.Line, QStringLiteral("нужны уровень до (мм), уровень после (мм) и объём, а столбцов %1")
                                    .arg(row.Fields.size()));
            continue;
        }
        TDelivery d;
        d.Line = row.Line;
        QString why;
        bool ok = true;
        const std::array<QString, 3> names{QStringLiteral("уровень до"), QStringLiteral("уровень после"),
                                           QStringLiteral("объём")};
        std::array<double, 3> values{};
        // Stops at the first unreadable column, which keeps to one error a line.
        for (int c = 0; c < 3 && ok; ++c) {
            const auto v = ReadTextNumber(row.Fields[c], text.CommaSeparates, &why);
            if (!v) {
                lineError(row.Line, QStringLiteral("%1: %2").arg(names[size_t(c)], why));
                ok = false;
            } else {
                values[size_t(c)] = *v;
            }
        }
        if (!ok)
            continue;
        // The title's unit is the default and a unit in the row replaces it: under the title "м3"
        // a volume of 5.2 becomes 5200 litres, while a row that also says "л" stays at 5.2.
        double litres = titleLitres;
        bool haveUnit = false;
        bool haveDate = false;
        // The optional columns may come in any order, so each field is tried as a unit, then a
        // temperature, then a date. Each kind is taken once: a second unit or number falls through
        // to the later tests and, if nothing accepts it, is refused. Empty fields are skipped.
        for (qsizetype c = 3; c < row.Fields.size() && ok; ++c) {
            const QString &f = row.Fields[c];
            if (f.isEmpty())
                continue;
            if (const auto u = LitresPerUnit(f); u && !haveUnit) {
                litres = *u;
                haveUnit = true;
            } else if (const auto t = ReadTextNumber(f, text.CommaSeparates, nullptr); t && !d.Temperature) {
                if (*t < -60 || *t > 80) {
                    lineError(row.Line, QStringLiteral("температура %1 °C вне пределов от −60 до 80 °C").arg(num(*t)));
                    ok = false;
                }
                d.Temperature = *t;
            } else if (!haveDate && IsDate(f)) {
                d.Date = f;
                haveDate = true;
            } else {
                lineError(row.Line, QStringLiteral("столбец %1 («%2») — не единица объёма, не температура и не дата")
                                        .arg(c + 1)
                                        .arg(f.left(40)));
                ok = false;
            }
        }
        if (!ok)
            continue;
        d.Before = values[0];
        d.After = values[1];
        d.Volume = values[2] * litres;
        // These checks run in order and report just the first that fails. They give the fit what
        // it relies on: a rising level and a volume above zero, by which it later divides. The
        // negated comparison refuses a NaN volume too.
        if (d.Before < 0)
            lineError(row.Line, QStringLiteral("уровень до (%1 мм) меньше нуля").arg(num(d.Before)));
        else if (d.After <= d.Before)
            lineError(row.Line, QStringLiteral("уровень после (%1 мм) не выше уровня до (%2 мм): заправка поднимает "
                                               "уровень")
                                    .arg(num(d.After), num(d.Before)));
        else if (!(d.Volume > 0))
            lineError(row.Line, QStringLiteral("объём должен быть больше нуля"));
        else
            out << d;
    }
    // With 13 errors the message lists 10 and says that 3 more lines are wrong. No delivery is
    // returned, even if other rows were good.
    if (!errors.isEmpty()) {
        constexpr int Shown = 10;
        QStringList shown = errors.mid(0, Shown);
        if (errors.size() > Shown)
            shown << QStringLiteral("…и ещё строк с ошибками: %1").arg(errors.size() - Shown);
        bad(QStringLiteral("Заправки не прочитаны\n") + shown.join(u'\n'));
    }
    // Reached with an empty text or one that holds nothing but a header.
    if (out.isEmpty())
        bad(QStringLiteral("В файле нет ни одной заправки"));
    return out;
}

QString FitParamName(TFitParam p)
{
    switch (p) {
    case TFitParam::Tilt:
        return QStringLiteral("tilt");
    case TFitParam::Zero:
        return QStringLiteral("zero");
    case TFitParam::Diameter:
        return QStringLiteral("diameter");
    case TFitParam::Length:
        return QStringLiteral("length");
    }
    return {};
}

QString FitParamTitle(TFitParam p)
{
    switch (p) {
    case TFitParam::Tilt:
        return QStringLiteral("наклон, мм/м");
    case TFitParam::Zero:
        return QStringLiteral("ноль датчика над дном, мм");
    case TFitParam::Diameter:
        return QStringLiteral("диаметр, мм");
    case TFitParam::Length:
        return QStringLiteral("длина, мм");
    }
    return {};
}

// Names are matched through FitParamName, so a new parameter must be added both there and to the
// loop here. The list's order is kept and becomes the order of the fit's results. params changes
// only on success; why is written without a null check, so it must point to a string. An empty
// list splits into one empty name and fails as unknown.
bool ParseFitParams(const QString &list, QVector<TFitParam> &params, QString *why)
{
    QVector<TFitParam> out;
    for (const QString &part : list.split(u',')) {
        const QString name = part.trimmed();
        std::optional<TFitParam> p;
        for (TFitParam q : {TFitParam::Tilt, TFitParam::Zero, TFitParam::Diameter, TFitParam::Length}) {
            if (FitParamName(q) == name)
                p = q;
        }
        if (!p) {
            *why = QStringLiteral("неизвестный параметр «%1» (tilt, zero, diameter, length)").arg(name);
            return false;
        }
        if (out.contains(*p)) {
            *why = QStringLiteral("параметр %1 назван дважды").arg(name);
            return false;
        }
        out << *p;
    }
    params = out;
    return true;
}

QVector<TFitParam> DefaultFitParams(TTankKind kind)
{
    switch (kind) {
    case TTankKind::Horizontal:
        return {TFitParam::Tilt, TFitParam::Zero};
    case TTankKind::Vertical:
        return {TFitParam::Diameter};
    case TTankKind::Rectangular:
        return {TFitParam::Length};
    }
    return {};
}

double VolumeBetween(const TTankShape &shape, double zero, double before, double after)
{
    // The gauge reads the depth minus its zero, so adding the zero gives back the depth. Dividing
    // by 1e6 turns cubic millimetres into litres. A shift of the zero changes the result only
    // where the tank's cross-section varies with height.
    return (LiquidVolume(shape, after + zero) - LiquidVolume(shape, before + zero)) / 1e6;
}

namespace {

// A tilt this steep is not a tank on its bed (TTankShape allows up to 100).
constexpr double TiltLimit = 99;
// A delivery's residual beyond this many of the residuals' robust spread
// (and of its own uncertainty) marks it an outlier.
constexpr double OutlierLimit = 4;
// The robust loss's corner, in uncertainties: Huber's loss, quadratic within.
constexpr double HuberCorner = 1.5;

// What a fit works on: the parameters free, their start, and each
// delivery's uncertainty.
struct Problem {
    TTankShape start;
    double zero = 0;
    // The order here defines the parameter vector: x[k] is the value of free[k] in every method
    // below, and column k of the Jacobian belongs to it.
    QVector<TFitParam> free;
    QVector<TDelivery> deliveries;
    std::vector<double> sigma; // litres, each delivery's
    // Indexes into deliveries and sigma, which run in parallel. Dropping an outlier shortens only
    // this list, so the other two keep their numbering.
    std::vector<int> used;     // the deliveries a fit takes

    // The shape and zero at parameters x.
    void apply(const Eigen::VectorXd &x, TTankShape &s, double &z) const
    {
        // Starts from the unfitted tank on each call, so parameters that are not free keep their
        // given values and trial points do not build on one another.
        s = start;
        z = zero;
        for (int k = 0; k < free.size(); ++k) {
            const double v = x[k];
            switch (free[k]) {
            case TFitParam::Tilt:
                // The solver is unbounded, so the limits are applied here and x itself may lie
                // outside them. Beyond a limit the residuals stop changing and the derivative
                // there is zero. Read fitted values from the shape, not from x.
                s.Slope = std::clamp(v, -TiltLimit, TiltLimit);
                break;
            case TFitParam::Zero:
                z = v;
                break;
            case TFitParam::Diameter:
                s.Diameter = std::max(v, 0.2 * start.Diameter);
                break;
            case TFitParam::Length:
                // Besides the floor of 20% of the starting length, the tank must stay long enough
                // to contain the gauge: with an offset of 1000 mm the length is at least 2001 mm,
                // so half of it exceeds the offset.
                s.Length = std::max({v, 0.2 * start.Length, 2 * std::abs(start.GaugeOffset) + 1});
                break;
            }
        }
    }

    Eigen::VectorXd startValues() const
    {
        Eigen::VectorXd x(free.size());
        for (int k = 0; k < free.size(); ++k)
            x[k] = valueOf(free[k], start, zero);
        return x;
    }

    static double valueOf(TFitParam p, const TTankShape &s, double z)
    {
        switch (p) {
        case TFitParam::Tilt:
            return s.Slope;
        case TFitParam::Zero:
            return z;
        case TFitParam::Diameter:
            return s.Diameter;
        case TFitParam::Length:
            return s.Length;
        }
        return 0;
    }

    // The step of a central difference for parameter k: small against what
    // matters, large against the volume's integration.
    double step(int k) const
    {
        switch (free[k]) {
        case TFitParam::Tilt:
            return 0.01;
        case TFitParam::Zero:
            return 0.01;
        case TFitParam::Diameter:
            return 0.05;
        case TFitParam::Length:
            return 0.1;
        }
        return 0.01;
    }

    // The used deliveries' residuals in their uncertainties.
    Eigen::VectorXd scaled(const Eigen::VectorXd &x) const
    {
        TTankShape s;
        double z = 0;
        apply(x, s, z);
        Eigen::VectorXd f(Eigen::Index(used.size()));
        for (size_t j = 0; j < used.size(); ++j) {
            const TDelivery &d = deliveries[used[j]];
            // Metered minus fitted, divided by the delivery's uncertainty: 50 litres off with an
            // uncertainty of 25 gives 2. Row j belongs to delivery used[j], not to delivery j.
            f[Eigen::Index(j)] = (d.Volume - VolumeBetween(s, z, d.Before, d.After)) / sigma[size_t(used[j])];
        }
        return f;
    }
};

double huber(double z)
{
    // The solver squares what it gets, so this returns the root of the loss wanted, with the sign
    // kept. A residual of 4 becomes sqrt(2 * 1.5 * 4 - 2.25), about 3.12, and contributes 9.75
    // instead of 16. At 1.5 both branches give 1.5, so there is no jump.
    const double a = std::abs(z);
    if (a <= HuberCorner)
        return z;
    return std::copysign(std::sqrt(2 * HuberCorner * a - HuberCorner * HuberCorner), z);
}

// The residuals for Eigen's Levenberg-Marquardt, their squares summing to the
// loss: the scaled residuals, or with a robust loss the square roots of
// twice Huber's loss of them.
struct Residuals : Eigen::DenseFunctor<double> {
    // Held by reference, while the number of rows is fixed in the constructor from used. The
    // Problem must outlive this object, and a new one is needed after used changes.
    const Problem &problem;
    bool robust;

    Residuals(const Problem &p, bool r)
        : Eigen::DenseFunctor<double>(int(p.free.size()), int(p.used.size())), problem(p), robust(r)
    {
    }

    // This overload hides the base class's values(), the row count that df needs; the
    // using-declaration at the end brings it back.
    Eigen::VectorXd values(const Eigen::VectorXd &x) const
    {
        Eigen::VectorXd f = problem.scaled(x);
        if (robust)
            f = f.unaryExpr(&huber);
        return f;
    }

    int operator()(const InputType &x, ValueType &f) const
    {
        f = values(x);
        return 0;
    }

    int df(const InputType &x, JacobianType &jac) const
    {
        jac.resize(values(), inputs());
        // Central differences, two evaluations of the residuals per parameter. At a tilt of 10 the
        // column is (values at 10.01 - values at 9.99) / 0.02.
        for (int k = 0; k < inputs(); ++k) {
            const double h = problem.step(k);
            InputType a = x;
            InputType b = x;
            a[k] += h;
            b[k] -= h;
            jac.col(k) = (values(a) - values(b)) / (2 * h);
        }
        return 0;
    }
    using Eigen::DenseFunctor<double>::values;
};

Eigen::VectorXd minimize(const Problem &p, bool robust, Eigen::VectorXd x)
{
    // The solver improves the local copy of x, and its status is ignored: stopping at the
    // evaluation limit still returns the point reached. FitDeliveries therefore compares costs
    // instead of relying on convergence.
    Residuals f(p, robust);
    Eigen::LevenbergMarquardt<Residuals> lm(f);
    lm.setMaxfev(400);
    lm.setXtol(1e-10);
    lm.setFtol(1e-12);
    (void)lm.minimize(x);
    return x;
}

double cost(const Problem &p, bool robust, const Eigen::VectorXd &x)
{
    // The sum of squares the solver minimizes. Values compare only for the same robust setting and
    // the same used deliveries.
    return Residuals(p, robust).values(x).squaredNorm();
}

double median(std::vector<double> v)
{
    // Takes a copy because it sorts. An even count averages the middle two: 1, 2, 3, 10 gives 2.5.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The size of a parameter's uncertainty beyond which the deliveries are
// said not to fix it: it would move the table by more than a careful
// strapping does.
double usefulSize(TFitParam p, const TTankShape &s)
{
    // Also serves as the unit in which the parameters' uncertainties are compared. For a diameter
    // of 2500 mm it is 25 mm.
    switch (p) {
    case TFitParam::Tilt:
        return 5; // mm/m
    case TFitParam::Zero:
        return 5; // mm
    case TFitParam::Diameter:
        return 0.01 * s.Diameter;
    case TFitParam::Length:
        return 0.01 * s.Length;
    }
    return 1;
}

void checkFree(const TTankShape &shape, const QVector<TFitParam> &free)
{
    // Refuses parameters that do not apply to the kind of tank, before any fitting is done. The
    // gauge's zero passes for every kind; if the deliveries say nothing about it, the fit finds
    // that out itself.
    for (TFitParam p : free) {
        if (p == TFitParam::Tilt && shape.Kind != TTankKind::Horizontal)
            bad(QStringLiteral("Наклон подбирается только для горизонтального резервуара"));
        if (p == TFitParam::Diameter && shape.Kind == TTankKind::Rectangular)
            bad(QStringLiteral("У прямоугольного резервуара нет диаметра: подбираются его длина или ноль датчика"));
        if (p == TFitParam::Length && shape.Kind == TTankKind::Vertical)
            bad(QStringLiteral("У вертикального резервуара длина не влияет на таблицу: подбираются его диаметр или "
                               "ноль датчика"));
    }
}

} // namespace

TDeliveryFit FitDeliveries(const TTankShape &shape, double zero, const QVector<TDelivery> &deliveries,
                           const TFitOptions &options)
{
    CheckTankShape(shape);
    checkFree(shape, options.Free);
    if (!std::isfinite(zero))
        bad(QStringLiteral("Ноль датчика задан не числом"));
    const int m = int(options.Free.size());
    // One delivery more than parameters leaves at least one degree of freedom, without which the
    // residuals could not tell how good the fit is. Tilt and zero together need three deliveries;
    // with nothing free, one is enough.
    if (deliveries.size() < m + 1)
        bad(QStringLiteral("Заправок %1, а подбираемых параметров %2: нужно хотя бы на одну заправку больше, чем "
                           "параметров")
                .arg(deliveries.size())
                .arg(m));

    Problem p;
    p.start = shape;
    p.zero = zero;
    p.free = options.Free;
    p.deliveries = deliveries;
    // A delivery's uncertainty: its meter's, and the gauge's at both readings
    // times the tank's surface there (litres per mm, in the starting tank).
    const auto surface = [&](double level) { return VolumeBetween(shape, zero, level - 0.5, level + 0.5); };
    for (const TDelivery &d : deliveries) {
        // For 10000 litres at 0.0025 the meter gives 25. With a surface of 10 and 12 litres per mm
        // and a gauge uncertainty of 0.5 mm the gauge gives about 7.8, together about 26.2 litres.
        // The floor below keeps the later division valid when both uncertainties are set to zero.
        const double meter = options.MeterUncertainty * d.Volume;
        const double gauge = options.GaugeUncertainty * std::hypot(surface(d.Before), surface(d.After));
        p.sigma.push_back(std::max(std::hypot(meter, gauge), 1e-6 * d.Volume + 1e-9));
    }
    for (int i = 0; i < deliveries.size(); ++i)
        p.used.push_back(i);

    TDeliveryFit result;
    // The tilt's index in the parameter vector, or -1 when it is not free.
    const int tilt = int(options.Free.indexOf(TFitParam::Tilt));
    result.TiltSignUnknown = tilt >= 0 && shape.GaugeOffset == 0;

    Eigen::VectorXd x = p.startValues();
    if (m > 0) {
        // The robust fit, from the start and, for a free tilt, also from the
        // tilt that explains the deliveries best with the others at their
        // start: a tilt of 0 with the gauge in the middle is a stationary
        // point the fit would not leave.
        std::vector<Eigen::VectorXd> starts{x};
        if (tilt >= 0) {
            Eigen::VectorXd best = x;
            double bestCost = std::numeric_limits<double>::infinity();
            // Only costs are compared here, with the other parameters at their start: 14 trial
            // tilts, or 7 when both signs would give the same volumes.
            for (double t : {2.0, 5.0, 10.0, 20.0, 35.0, 50.0, 75.0}) {
                for (double sign : {1.0, -1.0}) {
                    if (sign < 0 && result.TiltSignUnknown)
                        continue;
                    Eigen::VectorXd y = x;
                    y[tilt] = sign * t;
                    const double c = cost(p, true, y);
                    if (c < bestCost) {
                        bestCost = c;
                        best = y;
                    }
                }
            }
            starts.push_back(best);
        }
        // Both starts are fitted and the lower cost wins. On a tie the given start's result stays,
        // as it comes first. Should no cost be comparable, x remains the start.
        double bestCost = std::numeric_limits<double>::infinity();
        for (const Eigen::VectorXd &s : starts) {
            const Eigen::VectorXd y = minimize(p, true, s);
            const double c = cost(p, true, y);
            if (c < bestCost) {
                bestCost = c;
                x = y;
            }
        }
    }

    // Outliers: residuals far beyond the rest's robust spread.
    {
        // Must be computed before used is cleared: while used still lists every delivery, z[i]
        // belongs to delivery i.
        const Eigen::VectorXd z = p.scaled(x);
        std::vector<double> a;
        for (Eigen::Index i = 0; i < z.size(); ++i)
            a.push_back(std::abs(z[i]));
        // The factor 1.4826 makes the median comparable to a standard deviation for normally
        // distributed errors, and the median is hardly moved by a few bad fills. A median of 2
        // gives a spread of about 2.97 and a limit of about 11.9. The floor of 1 means that
        // nothing within 4 of its own uncertainties is dropped, however well the rest agree.
        const double spread = std::max(1.0, 1.4826 * median(a));
        p.used.clear();
        for (int i = 0; i < deliveries.size(); ++i) {
            if (std::abs(z[i]) > OutlierLimit * spread)
                result.Outliers << deliveries[i].Line;
            else
                p.used.push_back(i);
        }
        // Checked again because the removal may have used up the spare delivery that the first
        // check required.
        if (int(p.used.size()) < m + 1)
            bad(QStringLiteral("Заправки слишком расходятся между собой: после отбрасывания сомнительных их осталось "
                               "меньше, чем нужно для %1 параметров")
                    .arg(m));
    }

    // The final fit without the outliers, and each parameter's uncertainty
    // from the Jacobian there: the inverse of JᵀJ, in units of each
    // parameter's useful size so that its eigenvalues compare, times the
    // residuals' variance (at least the one their stated uncertainties give).
    QVector<TFitParam> undetermined;
    std::vector<double> sigmas(size_t(m), 0.0);
    if (m > 0) {
        // Starts from the robust solution and sees only the deliveries kept. The plain loss is
        // what makes the covariance below meaningful.
        x = minimize(p, false, x);
        Residuals f(p, false);
        Eigen::MatrixXd jac;
        f.df(x, jac);
        Eigen::VectorXd size(m);
        for (int k = 0; k < m; ++k)
            size[k] = usefulSize(options.Free[k], shape);
        // Column k now tells how the residuals move for one useful size of parameter k, such as 5
        // mm/m of tilt, so parameters in different units can be weighed against each other.
        const Eigen::MatrixXd js = jac * size.asDiagonal();
        const Eigen::MatrixXd normal = js.transpose() * js;
        const int dof = int(p.used.size()) - m;
        // Scatter beyond the stated uncertainties widens the result, and good agreement does not
        // narrow it: squares summing to 18 over 6 degrees of freedom give 3, while a sum of 3
        // would give 0.5 and is raised to 1.
        const double variance = std::max(1.0, f.values(x).squaredNorm() / std::max(1, dof));
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(normal);
        const Eigen::VectorXd lambda = eig.eigenvalues();
        const double top = std::max(lambda.maxCoeff(), std::numeric_limits<double>::min());
        Eigen::MatrixXd covariance = Eigen::MatrixXd::Zero(m, m); // scaled
        std::vector<bool> degenerate(size_t(m), false);
        for (int e = 0; e < m; ++e) {
            const Eigen::VectorXd v = eig.eigenvectors().col(e);
            // An eigenvalue this small marks a combination of parameters that the deliveries do
            // not see. It is left out of the covariance to avoid dividing by almost zero, so its
            // parameters would look better known than they are; the flag makes up for that. A
            // share above 0.1 in the direction counts as taking part.
            if (lambda[e] <= 1e-12 * top || lambda[e] <= 1e-300) {
                for (int k = 0; k < m; ++k) {
                    if (std::abs(v[k]) > 0.1)
                        degenerate[size_t(k)] = true;
                }
                continue;
            }
            covariance += v * v.transpose() / lambda[e];
        }
        for (int k = 0; k < m; ++k) {
            const double relative = std::sqrt(std::max(0.0, covariance(k, k)) * variance);
            sigmas[size_t(k)] = relative * size[k];
            // A relative value of 0.3 for the tilt means 1.5 mm/m and passes; above 1 the
            // uncertainty exceeds the useful size. Written as a negation so that NaN counts as
            // undetermined.
            if (degenerate[size_t(k)] || !(relative <= 1))
                undetermined << options.Free[k];
        }
    }
    if (!undetermined.isEmpty()) {
        // Held at their start, the others fitted again.
        TFitOptions rest = options;
        for (TFitParam u : undetermined)
            rest.Free.removeAll(u);
        // Runs the whole fit again, outliers included, since fewer free parameters may change
        // which deliveries stand out. The recursion ends because each call has at least one
        // parameter fewer, and with none free only the residuals are computed.
        TDeliveryFit again = FitDeliveries(shape, zero, deliveries, rest);
        QVector<TFittedParam> params;
        // Puts the results back in the order the caller asked for. A parameter that was held gets
        // its start as the value and keeps Determined false.
        for (TFitParam q : options.Free) {
            const auto at = std::find_if(again.Params.begin(), again.Params.end(),
                                         [q](const TFittedParam &r) { return r.Param == q; });
            if (at != again.Params.end()) {
                params << *at;
            } else {
                TFittedParam r;
                r.Param = q;
                r.Start = r.Value = Problem::valueOf(q, shape, zero);
                params << r;
            }
        }
        again.Params = params;
        again.Undetermined = undetermined;
        again.TiltSignUnknown = result.TiltSignUnknown && !undetermined.contains(TFitParam::Tilt);
        return again;
    }

    // Turns x into a tank with the limits applied. With nothing free this is simply the starting
    // tank and zero.
    p.apply(x, result.Shape, result.Zero);
    if (tilt >= 0 && result.TiltSignUnknown) {
        // Either sign explains the deliveries alike: the start's, or positive.
        const double size = std::abs(result.Shape.Slope);
        result.Shape.Slope = shape.Slope < 0 ? -size : size;
    }
    for (int k = 0; k < m; ++k) {
        TFittedParam r;
        r.Param = options.Free[k];
        r.Start = Problem::valueOf(r.Param, shape, zero);
        r.Determined = true;
        // Read back from the finished shape rather than from x, so that the limits and the sign
        // chosen above show in the reported value.
        r.Value = Problem::valueOf(r.Param, result.Shape, result.Zero);
        r.Sigma = sigmas[size_t(k)];
        result.Params << r;
    }
    for (const TDelivery &d : deliveries) {
        TDeliveryResidual r;
        r.Line = d.Line;
        r.Metered = d.Volume;
        // Plain litres here, not scaled by the uncertainty, and for outliers too, so they stay
        // visible. With 10000 metered and 9950 fitted, Litres is 50 and Percent 0.5.
        r.Fitted = VolumeBetween(result.Shape, result.Zero, d.Before, d.After);
        r.Litres = r.Metered - r.Fitted;
        r.Percent = 100 * r.Litres / r.Metered;
        // Matched by line number, so deliveries that do not come from ReadDeliveries need distinct
        // Line values.
        r.Outlier = result.Outliers.contains(d.Line);
        result.Residuals << r;
    }
    return result;
}

std::optional<TTableDifference> LargestDifference(const QVector<int32_t> &fitted, const QVector<int32_t> &current,
                                                  double fullUnits)
{
    const qsizetype n = std::min(fitted.size(), current.size());
    if (n == 0 || !(fullUnits > 0))
        return std::nullopt;
    TTableDifference d;
    // Below any absolute difference, so the first row is always taken and equal tables report 0 at
    // level 0. Later ties keep the lower level.
    double largest = -1;
    for (qsizetype j = 0; j < n; ++j) {
        // Converted before subtracting, because the difference of two 32-bit values may not fit in
        // 32 bits.
        const double diff = double(fitted[j]) - double(current[j]);
        if (std::abs(diff) > largest) {
            largest = std::abs(diff);
            d.Units = diff;
            // Rows are 10 mm apart starting from 0, so row 12 is level 120. With 5200 fitted, 5250
            // current and 10000 full, Units is -50 and Percent 0.5, without a sign.
            d.Level = int(j) * 10;
        }
    }
    d.Percent = 100 * largest / fullUnits;
    return d;
}
