/*
 * Compares two catalogue entries field by field and reports the first mismatch as readable text,
 * and also builds an entry by sending an imported run through a temporary catalogue. The
 * comparison walks the run, sweeps, crossings, stabilised pixels and readouts in that order,
 * feeding a shared collector that keeps the first difference it meets. Counts are checked before
 * elements, so a list that is too short is reported as such and not by a later symptom. An entry
 * read back from the temporary catalogue can serve as either side of the comparison.
 */
#include "EntryDifference.h"

#include "ScratchCatalogue.h"

#include "presenters/RunImport.h"
#include "storage/ResultsCatalogue.h"

#include <algorithm>
#include <cmath>

namespace {

// Seventeen significant digits tell any two different finite doubles apart, so a reported mismatch
// never shows the same number twice.
QString text(double value) { return QString::number(value, 'g', 17); }
QString text(const std::optional<double> &value) { return value ? text(*value) : QStringLiteral("nothing"); }

// NaN does not equal itself under ==, so two NaNs are matched explicitly; a NaN against a number
// still differs.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same(const std::optional<double> &a, const std::optional<double> &b)
{
    // Two absent values match and one absent value does not; the !a test keeps the dereference
    // from running when both are empty.
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
// The allowance is relative to the expected value and covers only rounding in the last bits. For
// 1.0 it accepts the next double up, about 2.2e-16 away, but not the one after, about 4.4e-16
// away. An expected zero gets no allowance and must match exactly.
bool close(double a, double b) { return same(a, b) || std::fabs(a - b) <= 4e-16 * std::fabs(a); }

// Collects the first difference of named values.
class Differences
{
public:
    // Both values must have the same type T, which is why callers cast counts and flags to int
    // first.
    template<typename T>
    void check(const QString &what, const T &expected, const T &actual)
    {
        // Once a difference is held, later calls neither compare nor format, so the order of the
        // checks decides which one is reported.
        if (!m_first && !same(expected, actual))
            m_first = QStringLiteral("%1: %2 against %3").arg(what, text(expected), text(actual));
    }
    void checkText(const QString &what, const QString &expected, const QString &actual)
    {
        // The quotes make an empty string visible in the message. The multi-argument arg
        // substitutes in one pass, so a percent sign and digit inside a compared value stay as
        // they are.
        if (!m_first && expected != actual)
            m_first = QStringLiteral("%1: \"%2\" against \"%3\"").arg(what, expected, actual);
    }
    // For computed figures that may differ by rounding; the message still prints both at full
    // precision.
    void checkClose(const QString &what, double expected, double actual)
    {
        if (!m_first && !close(expected, actual))
            m_first = QStringLiteral("%1: %2 against %3").arg(what, text(expected), text(actual));
    }
    std::optional<QString> first() const { return m_first; }

private:
    // Members named same and text hide the functions of the same name outside the class, so the
    // floating-point forms are forwarded with ::. The integer forms keep whole numbers exact,
    // where a qint64 above 2^53 could lose digits as a double.
    static bool same(double a, double b) { return ::same(a, b); }
    static bool same(const std::optional<double> &a, const std::optional<double> &b) { return ::same(a, b); }
    static bool same(int a, int b) { return a == b; }
    static bool same(qint64 a, qint64 b) { return a == b; }
    static QString text(double v) { return ::text(v); }
    static QString text(const std::optional<double> &v) { return ::text(v); }
    static QString text(int v) { return QString::number(v); }
    static QString text(qint64 v) { return QString::number(v); }

    // Empty as long as everything compared so far has matched.
    std::optional<QString> m_first;
};

void compareFit(Differences &d, const QString &where, const DiodeFitRecord &e, const DiodeFitRecord &a)
{
    // An absent reason and an empty one count as equal here.
    d.checkText(where + QStringLiteral("no fit"), e.noFit.value_or(QString()), a.noFit.value_or(QString()));
    d.check(where + QStringLiteral("dark"), int(e.dark), int(a.dark));
    d.check(where + QStringLiteral("measured temperature"), int(e.measuredTemperature), int(a.measuredTemperature));
    d.check(where + QStringLiteral("celsius"), e.celsius, a.celsius);
    d.check(where + QStringLiteral("rs at most"), e.rsAtMost, a.rsAtMost);
    d.check(where + QStringLiteral("rsh at least"), e.rshAtLeast, a.rshAtLeast);
    d.check(where + QStringLiteral("outliers"), e.outliers, a.outliers);
    // The pairs hold pointers to members, so one loop body reads the same field from both the
    // values and the errors of each record.
    for (const auto &[name, member] :
         {std::pair{"n", &DiodeParameters::n}, std::pair{"j0", &DiodeParameters::j0},
          std::pair{"rs", &DiodeParameters::rs}, std::pair{"rsh", &DiodeParameters::rsh}}) {
        // A bounded resistance's value is the model's alone: files do not keep it.
        if ((member == &DiodeParameters::rs && e.rsAtMost) || (member == &DiodeParameters::rsh && e.rshAtLeast))
            continue;
        // Reached for a resistance only when the expected fit has no bound on it. A bound present
        // on the actual side alone has already been noted by the checks above.
        d.check(where + QString::fromLatin1(name), e.value.*member, a.value.*member);
        d.check(where + QString::fromLatin1(name) + QStringLiteral(" error"), e.error.*member, a.error.*member);
    }
    // These three may differ by rounding, while the other figures of the fit must match exactly.
    d.checkClose(where + QStringLiteral("jph"), e.value.jph, a.value.jph);
    d.checkClose(where + QStringLiteral("jph error"), e.error.jph, a.error.jph);
    d.checkClose(where + QStringLiteral("rms"), e.rms, a.rms);
}

} // namespace

// Returns nothing when the entries match. The run's id is not compared, so entries stored under
// different ids can still match.
std::optional<QString> entryDifference(const CatalogueEntry &expected, const CatalogueEntry &actual)
{
    Differences d;
    const CatalogueEntry::Run &e = expected.run;
    const CatalogueEntry::Run &a = actual.run;
    d.checkText(QStringLiteral("tab"), e.tab, a.tab);
    d.checkText(QStringLiteral("host"), e.host, a.host);
    // Times are compared as the catalogue writes them, so a difference that this text does not
    // show is not reported.
    d.checkText(QStringLiteral("started"), ResultsCatalogue::timeText(e.started),
                ResultsCatalogue::timeText(a.started));
    d.checkText(QStringLiteral("program"), e.program, a.program);
    d.checkText(QStringLiteral("address"), e.address, a.address);
    d.checkText(QStringLiteral("board"), e.board, a.board);
    d.checkText(QStringLiteral("label"), e.label, a.label);
    d.checkText(QStringLiteral("folder"), e.folder, a.folder);
    d.checkText(QStringLiteral("settings"), e.settings, a.settings);
    // A lifetime cycle's curve file is named by its time alone: an import cannot tell whose it is,
    // so the curves of a lifetime run are the live catalogue's only.
    const bool curvesLive = e.tab == QLatin1String("lifetime");
    // Works on a copy of the list, leaving the entry untouched. The expected run's tab decides the
    // filtering for both sides, and the joined text makes the order of files count.
    const auto filesOf = [curvesLive](const CatalogueEntry::Run &run) {
        QStringList files = run.files;
        if (curvesLive)
            files.erase(std::remove_if(files.begin(), files.end(),
                                       [](const QString &file) { return file.contains(QLatin1String("/J-V Data/")); }),
                        files.end());
        return files.join(QLatin1Char('|'));
    };
    d.checkText(QStringLiteral("files"), filesOf(e), filesOf(a));
    d.check(QStringLiteral("pixel area"), e.pixel_area, a.pixel_area);
    d.check(QStringLiteral("illumination"), e.illumination, a.illumination);
    d.check(QStringLiteral("scan rate"), e.scan_rate, a.scan_rate);

    d.check(QStringLiteral("sweeps"), int(expected.sweeps.size()), int(actual.sweeps.size()));
    // Stops at the shorter list. With 3 sweeps against 2, the count check has already recorded
    // "sweeps: 3 against 2", and nothing found in the loop can replace it.
    for (int s = 0; s < expected.sweeps.size() && s < actual.sweeps.size(); ++s) {
        const CatalogueEntry::Sweep &es = expected.sweeps[s];
        const CatalogueEntry::Sweep &as = actual.sweeps[s];
        // Labels come from the expected sweep, even when the actual one at this index has another
        // id.
        const QString where = QStringLiteral("sweep %1 of cycle %2: ").arg(es.id.text()).arg(es.cycle);
        d.checkText(where + QStringLiteral("id"), es.id.text(), as.id.text());
        d.check(where + QStringLiteral("cycle"), es.cycle, as.cycle);
        d.check(where + QStringLiteral("elapsed"), es.elapsed, as.elapsed);
        d.check(where + QStringLiteral("found"), int(es.found), int(as.found));
        // Presence is compared as 0 or 1 first; the contents are read only when both sides have
        // them. The fit and the hold follow the same pattern.
        d.check(where + QStringLiteral("figures"), int(es.figures.has_value()), int(as.figures.has_value()));
        if (es.figures && as.figures) {
            for (const auto &[name, member] :
                 {std::pair{"pce", &MetricRecord::pce}, std::pair{"ff", &MetricRecord::ff},
                  std::pair{"jsc", &MetricRecord::jsc}, std::pair{"voc", &MetricRecord::voc},
                  std::pair{"pmax", &MetricRecord::p_max}, std::pair{"vmp", &MetricRecord::p_max_v},
                  std::pair{"jmp", &MetricRecord::p_max_j}, std::pair{"rsh", &MetricRecord::shunt},
                  std::pair{"rs", &MetricRecord::series}})
                d.check(where + QString::fromLatin1(name), (*es.figures).*member, (*as.figures).*member);
        }
        d.check(where + QStringLiteral("hysteresis index"), es.hysteresis_index, as.hysteresis_index);
        d.check(where + QStringLiteral("fit"), int(es.fit.has_value()), int(as.fit.has_value()));
        if (es.fit && as.fit)
            compareFit(d, where + QStringLiteral("fit "), *es.fit, *as.fit);
        d.check(where + QStringLiteral("hold"), int(es.hold.has_value()), int(as.hold.has_value()));
        if (es.hold && as.hold) {
            d.check(where + QStringLiteral("hold voltage"), es.hold->voltage, as.hold->voltage);
            d.check(where + QStringLiteral("hold power"), es.hold->power, as.hold->power);
            d.check(where + QStringLiteral("hold least"), es.hold->least, as.hold->least);
            d.check(where + QStringLiteral("hold greatest"), es.hold->greatest, as.hold->greatest);
        }
        // Skips the points alone, so it has to stay after the other checks of the sweep.
        if (curvesLive)
            continue;
        d.check(where + QStringLiteral("points"), int(es.voltage.size()), int(as.voltage.size()));
        // The index is bounded by the voltages, so each sweep needs a current density for every
        // voltage.
        for (int p = 0; p < es.voltage.size() && p < as.voltage.size(); ++p) {
            d.check(where + QStringLiteral("V[%1]").arg(p), es.voltage[p], as.voltage[p]);
            d.check(where + QStringLiteral("J[%1]").arg(p), es.current_density[p], as.current_density[p]);
        }
    }

    d.check(QStringLiteral("crossings"), int(expected.crossings.size()), int(actual.crossings.size()));
    // Crossings are paired by position, so the same ones in another order are reported as
    // different.
    for (int c = 0; c < expected.crossings.size() && c < actual.crossings.size(); ++c) {
        const CatalogueEntry::Crossings &ec = expected.crossings[c];
        const CatalogueEntry::Crossings &ac = actual.crossings[c];
        const QString where = QStringLiteral("crossings of %1: ").arg(ec.id.text());
        d.checkText(where + QStringLiteral("id"), ec.id.text(), ac.id.text());
        d.check(where + QStringLiteral("T80 reference"), ec.t80_reference, ac.t80_reference);
        d.check(where + QStringLiteral("T80"), ec.t80, ac.t80);
        d.check(where + QStringLiteral("TS80 reference"), ec.ts80_reference, ac.ts80_reference);
        d.check(where + QStringLiteral("TS80"), ec.ts80, ac.ts80);
        d.check(where + QStringLiteral("left out"), ec.left_out, ac.left_out);
    }

    d.check(QStringLiteral("stabilised pixels"), int(expected.stabilised.size()), int(actual.stabilised.size()));
    for (int p = 0; p < expected.stabilised.size() && p < actual.stabilised.size(); ++p) {
        const CatalogueEntry::Stabilised &ep = expected.stabilised[p];
        const CatalogueEntry::Stabilised &ap = actual.stabilised[p];
        const QString where = QStringLiteral("stabilised pixel %1: ").arg(ep.pixel);
        d.check(where + QStringLiteral("pixel"), ep.pixel, ap.pixel);
        d.check(where + QStringLiteral("readings"), ep.readings, ap.readings);
        d.checkText(where + QStringLiteral("file"), ep.file, ap.file);
        d.check(where + QStringLiteral("pce"), ep.pce, ap.pce);
        d.check(where + QStringLiteral("power"), ep.power, ap.power);
        d.check(where + QStringLiteral("voltage"), ep.voltage, ap.voltage);
        d.check(where + QStringLiteral("averaged over"), ep.averaged_over, ap.averaged_over);
        // Folds the three states into one number: absent gives 0, false gives 2 and true gives 3,
        // so an unknown verdict is not mistaken for a negative one.
        d.check(where + QStringLiteral("stabilised"),
                int(ep.stabilised.value_or(false)) + 2 * ep.stabilised.has_value(),
                int(ap.stabilised.value_or(false)) + 2 * ap.stabilised.has_value());
        d.check(where + QStringLiteral("tracking efficiency"), ep.tracking_efficiency, ap.tracking_efficiency);
        d.check(where + QStringLiteral("drift"), ep.drift, ap.drift);
        d.check(where + QStringLiteral("spread"), ep.spread, ap.spread);
    }

    d.check(QStringLiteral("readouts"), int(expected.readouts.size()), int(actual.readouts.size()));
    for (int r = 0; r < expected.readouts.size() && r < actual.readouts.size(); ++r) {
        const CatalogueEntry::Readout &er = expected.readouts[r];
        const CatalogueEntry::Readout &ar = actual.readouts[r];
        // Readouts are labelled by their index, counted from 0.
        const QString where = QStringLiteral("readout %1: ").arg(r);
        d.check(where + QStringLiteral("position"), er.position, ar.position);
        d.check(where + QStringLiteral("elapsed"), er.elapsed, ar.elapsed);
        d.check(where + QStringLiteral("photodiode"), er.photodiode, ar.photodiode);
        d.check(where + QStringLiteral("temperature"), er.temperature, ar.temperature);
    }
    return d.first();
}

// Returns what the catalogue gives back after storing the import, so a comparison covers writing
// and reading as well as the import itself.
CatalogueEntry importedThroughACatalogue(const QString &settingsFile)
{
    // Declared before the catalogue that uses its location, and so destroyed after it.
    ScratchCatalogue scratch(QStringLiteral("SQLite"));
    ResultsCatalogue catalogue(scratch.location(), QStringLiteral("import check"));
    const CatalogueEntry entry = RunImport::read(settingsFile);
    catalogue.write(entry);
    // The lookup uses the id the import gave the run, and the dereference relies on the entry just
    // written being found.
    return *catalogue.read(entry.run.id);
}
