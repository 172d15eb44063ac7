/*
 * Drives the simulated instrument with its text commands and compares the answers with fixed texts
 * and with a cell curve worked out separately. Commands reach InstrumentModel directly through
 * handle, as in answerTo, or through a zentrel::Device that deviceOn connects to it. The model
 * keeps state between commands, so a measurement needs the board ports set and the output switched
 * on beforehand. Readings are negative while a cell generates; the explicit solution has the
 * opposite sign and is negated before it is compared.
 */
#include "CellModel.h"
#include "CommandStream.h"
#include "InProcessConnection.h"
#include "InstrumentModel.h"

#include "core/NumberText.h"
#include "instrument/Device.h"
#include "instrument/Errors.h"
#include "instrument/Formatters.h"
#include "instrument/SmartboardCommandsV1.h"

#include <QtTest>

#include <cmath>

using sim::InstrumentModel;
using sim::InstrumentOptions;

namespace {

const zentrel::CallOptions kNoAnswer{false};

QByteArray answerTo(InstrumentModel &model, const QString &command)
{
    const sim::Reply reply = model.handle(command);
    return reply.answer.value_or(QByteArray("<none>"));
}

// A command object wired straight into the model.
std::unique_ptr<zentrel::Device> deviceOn(InstrumentModel &model)
{
    auto device = std::make_unique<zentrel::Device>();
    // The connection works on the caller's model and not on a copy, as the command log check in
    // faults() shows, so the model has to outlive the device.
    device->add_connection(std::make_unique<sim::InProcessConnection>(model));
    return device;
}

// Lambert W (principal branch) for x > 0, by Newton steps on w + ln w = ln x, good for huge x.
double lambertW(double x)
{
    const double lx = std::log(x);
    // The start is close at both ends: ln x - ln ln x for large x, and x itself for small x, where
    // W(x) is nearly x. With ln x = 100 it begins near 95.4.
    double w = lx > 1 ? lx - std::log(lx) : x;
    for (int i = 0; i < 100; ++i) {
        const double f = w + std::log(w) - lx;
        // The slope of w + ln w is 1 + 1/w.
        const double step = f / (1 + 1 / w);
        w -= step;
        // The limit is relative to w, so very small and very large results end equally exact. The
        // count of 100 only bounds the loop.
        if (std::fabs(step) < 1e-15 * std::fabs(w))
            break;
    }
    return w;
}

// The explicit single-diode solution, in the generating-positive sign, A/cm2.
double explicitGeneratedDensity(const sim::PixelParameters &p, double v, double vt)
{
    // p.rs must be above zero: the last term divides by it, and the argument handed to lambertW
    // would otherwise be zero, where the logarithm has no value.
    const double nvt = p.n * vt;
    const double sum = p.rs + p.rsh;
    const double argument =
        p.rs * p.j0 * p.rsh / (nvt * sum) * std::exp(p.rsh * (p.rs * (p.jph + p.j0) + v) / (nvt * sum));
    return (p.rsh * (p.jph + p.j0) - v) / sum - nvt / p.rs * lambertW(argument);
}

struct Figures
{
    double jsc, voc, ff;
};

// Jsc, Voc and FF from the sign convention the program expects (negative density while generating).
Figures figuresOf(const std::function<double(double)> &density)
{
    // At zero volts the density is negative for a generating cell, so its sign is turned.
    Figures f{-density(0.0), 0, 0};
    double low = 0, high = 2;
    // Bisection for the voltage where the density crosses zero. It needs a negative density at 0 V
    // and a positive one at 2 V; 200 halvings go well past the precision of a double.
    for (int i = 0; i < 200; ++i) {
        // The conditional yields the variable itself: low moves up while the cell still generates,
        // otherwise high moves down.
        const double middle = 0.5 * (low + high);
        (density(middle) < 0 ? low : high) = middle;
    }
    f.voc = low;
    double best = 0;
    // The greatest power is searched on a grid of 20001 voltages from 0 to Voc, both ends
    // included.
    for (int i = 0; i <= 20000; ++i) {
        const double v = f.voc * i / 20000;
        best = std::max(best, -v * density(v));
    }
    // The greatest power as a share of the product of Jsc and Voc.
    f.ff = best / (f.jsc * f.voc);
    return f;
}

} // namespace

class TestInstrumentModel : public QObject
{
    Q_OBJECT

private slots:
    void vocabulary_data();
    void vocabulary();
    void splitting_data();
    void splitting();
    void complianceAndErrorStatePerRange_data();
    void complianceAndErrorStatePerRange();
    void boardRouting_data();
    void boardRouting();
    void outputOffReadsNothing();
    void cellMatchesTheExplicitSolution();
    void pixelOneFigures();
    void reversedWiring();
    void faults();
    void degradationLowersThePhotocurrent();
    void ageingOnlyWhileOn();
};

void TestInstrumentModel::vocabulary_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("answer");

    // Turns the output on with no pixel selected, so the voltage comes back as set and the current
    // is zero.
    const QString open = "smartio set value port 2 1;smartio set value port 0 0;smu1 set enabled 1";
    QTest::newRow("set range") << ""
                               << "smu1 set range 3" << QByteArray("<none>");
    QTest::newRow("set osr") << ""
                             << "smu2 set osr 9" << QByteArray("<none>");
    QTest::newRow("set voltage") << ""
                                 << "smu1 set voltage 0.30000000000000004" << QByteArray("<none>");
    QTest::newRow("set enabled False") << ""
                                       << "smu1 set enabled False" << QByteArray("<none>");
    QTest::newRow("oneshot, nothing connected") << open << "smu1 oneshot 0.5" << QByteArray("[0.5,0.0]\n");
    QTest::newRow("measure") << open + ";smu1 set voltage -1e-05"
                             << "smu1 measure" << QByteArray("[-1e-05,0.0]\n");
    // Only the current is answered, as a list of one number, where measure gives a voltage and a
    // current.
    QTest::newRow("measurei") << open << "smu1 measurei" << QByteArray("[0.0]\n");
    QTest::newRow("no error") << ""
                              << "smu1 get error" << QByteArray("false\n");
    QTest::newRow("smartio set value") << ""
                                       << "smartio set value port 1 128" << QByteArray("<none>");
    QTest::newRow("smartio set direction") << ""
                                           << "smartio set direction port 3 0" << QByteArray("<none>");
    QTest::newRow("serial") << ""
                            << "serial" << QByteArray("3EA5862D0001\n");
    QTest::newRow("product id") << ""
                                << "product id" << QByteArray("M-250\n");
    QTest::newRow("unknown is ignored") << ""
                                        << "laser on" << QByteArray("<none>");
}

void TestInstrumentModel::vocabulary()
{
    QFETCH(QString, setup);
    QFETCH(QString, command);
    QFETCH(QByteArray, answer);
    InstrumentModel model;
    // Empty parts are skipped, so a row without setup sends nothing beforehand.
    for (const QString &step : setup.split(';', Qt::SkipEmptyParts))
        model.handle(step);
    QCOMPARE(answerTo(model, command), answer);
}

void TestInstrumentModel::splitting_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QStringList>("commands");

    QTest::newRow("one") << QByteArray("smu1 set voltage 0.5") << QStringList{"smu1 set voltage 0.5"};
    // Nothing separates the commands in the received bytes: the next one is recognised by how it
    // begins, even straight after a digit.
    QTest::newRow("glued after a digit") << QByteArray("smu1 set enabled 1smu1 set voltage 0.5")
                                         << QStringList{"smu1 set enabled 1", "smu1 set voltage 0.5"};
    QTest::newRow("board then query") << QByteArray("smartio set value port 0 4smu2 get errorserialproduct id")
                                      << QStringList{"smartio set value port 0 4", "smu2 get error", "serial",
                                                     "product id"};
    // Text ahead of the first known command becomes an entry of its own, without its trailing
    // space.
    QTest::newRow("leading noise kept apart") << QByteArray("xx smu1 measure") << QStringList{"xx", "smu1 measure"};
}

void TestInstrumentModel::splitting()
{
    QFETCH(QByteArray, received);
    QFETCH(QStringList, commands);
    QCOMPARE(sim::splitCommands(received), commands);
}

// The rows lie just inside and just outside the limit of each range. One takes a negative current,
// since the limit holds for the size of the current and not only for positive values.
void TestInstrumentModel::complianceAndErrorStatePerRange_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("amps");
    QTest::addColumn<bool>("inRange");

    // A resistive load: the short-circuited pixel (1 ohm) at a chosen voltage.
    QTest::newRow("range 1, 150 mA") << 1 << 0.15 << true;
    QTest::newRow("range 1, 250 mA") << 1 << 0.25 << false;
    QTest::newRow("range 2, 19 mA") << 2 << 0.019 << true;
    QTest::newRow("range 2, 21 mA") << 2 << 0.021 << false;
    QTest::newRow("range 3, 1.9 mA") << 3 << 0.0019 << true;
    QTest::newRow("range 3, -2.1 mA") << 3 << -0.0021 << false;
    QTest::newRow("range 4, 190 uA") << 4 << 0.00019 << true;
    QTest::newRow("range 4, 210 uA") << 4 << 0.00021 << false;
    QTest::newRow("range 5, 19 uA") << 5 << 1.9e-05 << true;
    QTest::newRow("range 5, 21 uA") << 5 << 2.1e-05 << false;
}

void TestInstrumentModel::complianceAndErrorStatePerRange()
{
    QFETCH(int, range);
    QFETCH(double, amps);
    QFETCH(bool, inRange);
    InstrumentOptions options;
    // The short is put on pixel 3, the same pixel that setPixel selects below; the two have to
    // agree.
    options.shortPixel = 3;
    InstrumentModel model(options);
    auto board = deviceOn(model);
    SmartboardCommandsV1::reset(*board);
    SmartboardCommandsV1::setPixel(*board, 3);
    (*board)["smu1"]["set"]["range"]({range}, kNoAnswer);
    (*board)["smu1"]["set"]["enabled"]({1}, kNoAnswer);

    // Through 1 ohm the voltage in volts equals the current in amps, so amps serves as both: 0.15
    // V drives 0.15 A.
    const zentrel::Response reading = (*board)["smu1"]["oneshot"]({amps});
    const zentrel::Response error = (*board)["smu1"]["get"]["error"]();
    if (inRange) {
        // The reading is one row of voltage and current; column 1 is the current.
        QCOMPARE(reading.matrix().at(0).at(1), amps);
        QCOMPARE(error.text(), QString("false"));
    } else {
        // Out of range, the reading is an empty text instead of numbers.
        QCOMPARE(reading.text(), QString(""));
        // The answer "true" ends in a null character, which "false" does not, and the comparison
        // has to include it.
        QCOMPARE(error.text(), QString("true") + QChar(0));
        // A valid reading clears the error state.
        (*board)["smu1"]["oneshot"]({0.0});
        QCOMPARE((*board)["smu1"]["get"]["error"]().text(), QString("false"));
    }
}

void TestInstrumentModel::boardRouting_data()
{
    QTest::addColumn<QString>("routing");
    QTest::addColumn<double>("amps");

    // Comes to about -0.021457 A, negative because the cell generates.
    const double pixel1 = -0.0215 / (1 + 4.0 / 2000.0);
    QTest::newRow("pixel 1") << "smartio set value port 2 1;smartio set value port 0 1" << pixel1;
    // The same pixel is selected as in the row before; port 2 at 0 alone keeps the current at
    // zero.
    QTest::newRow("security clear") << "smartio set value port 2 0;smartio set value port 0 1" << 0.0;
    QTest::newRow("photodiode") << "smartio set value port 2 1;smartio set value port 1 1" << -5e-4;
    QTest::newRow("temperature sensor at 300 K")
        << "smartio set value port 2 1;smartio set value port 1 128" << 68.1e-6;
}

void TestInstrumentModel::boardRouting()
{
    QFETCH(QString, routing);
    QFETCH(double, amps);
    InstrumentOptions options;
    // 26.85 + 273.15 gives the 300 K that the temperature sensor row expects.
    options.celsius = 26.85;
    InstrumentModel model(options);
    for (const QString &step : routing.split(';'))
        model.handle(step);
    model.handle("smu1 set enabled 1");
    // measurei takes its reading at the voltage already set, so this comes before it.
    model.handle("smu1 set voltage 0");
    const double current = zentrel::process_array(zentrel::decodeAnswer(answerTo(model, "smu1 measurei"))).at(0);
    // The fixed 1e-12 is for the row that expects zero, where a relative tolerance would leave no
    // room at all.
    QVERIFY2(std::fabs(current - amps) <= 1e-6 * std::fabs(amps) + 1e-12,
             qPrintable(QString::number(current, 'g', 17)));
}

void TestInstrumentModel::outputOffReadsNothing()
{
    InstrumentModel model;
    model.handle("smartio set value port 2 1");
    model.handle("smartio set value port 0 255");
    // Although ports and pixels are set, the voltage also reads 0.0 and not the 0.5 asked for.
    QCOMPARE(answerTo(model, "smu1 oneshot 0.5"), QByteArray("[0.0,0.0]\n"));
}

void TestInstrumentModel::cellMatchesTheExplicitSolution()
{
    // The exact explicit (Lambert W) solution, derived apart from the simulator's own solver.
    for (int pixel = 1; pixel <= 8; ++pixel) {
        const sim::PixelParameters &p = sim::defaultPixel(pixel);
        for (double v = -1.0; v <= 1.3; v += 0.05) {
            const double expected = -explicitGeneratedDensity(p, v, sim::thermalVoltage(25.0));
            const double actual = sim::cellCurrentDensity(p, v, 1.0, 25.0);
            // The error is relative, but to no less than 1e-3. Near Voc the density passes through
            // zero, where a purely relative limit would shrink to nothing; the floor leaves 1e-12.
            QVERIFY2(std::fabs(actual - expected) <= 1e-9 * std::max(1e-3, std::fabs(expected)),
                     qPrintable(QString("pixel %1 at %2 V: %3 vs %4").arg(pixel).arg(v).arg(actual).arg(expected)));
        }
    }
}

void TestInstrumentModel::pixelOneFigures()
{
    // Through the instrument's own answers: 1 sun, 25 C, 1 cm2, range 2 (20 mA).
    InstrumentModel model;
    // The range has to take every current that figuresOf meets: a reading out of range comes back
    // as empty text, with no row to pick a current from.
    for (const char *step :
         {"smartio set value port 2 1", "smartio set value port 0 1", "smu1 set range 1", "smu1 set enabled 1"})
        model.handle(step);
    // The voltage and the current both travel as text here, so the close tolerances below also
    // cover the number formatting. figuresOf calls this 20202 times: once at zero, 200 times for
    // Voc and 20001 times for the power.
    const auto measured = [&model](double v) {
        return zentrel::process_matrix(zentrel::decodeAnswer(answerTo(model, "smu1 oneshot " + numberText(v))))
            .at(0)
            .at(1);
    };
    const sim::PixelParameters &p = sim::defaultPixel(1);
    const Figures simulated = figuresOf(measured);
    const Figures exact =
        figuresOf([&p](double v) { return -explicitGeneratedDensity(p, v, sim::thermalVoltage(25.0)); });
    qInfo("pixel 1 at 1 sun: Jsc %.4f mA/cm2, Voc %.4f V, FF %.2f %%", simulated.jsc * 1000, simulated.voc,
          simulated.ff * 100);
    QVERIFY(std::fabs(simulated.jsc - exact.jsc) < 1e-9);
    QVERIFY(std::fabs(simulated.voc - exact.voc) < 1e-9);
    QVERIFY(std::fabs(simulated.ff - exact.ff) < 1e-6);
    // A real illuminated cell of this kind.
    QVERIFY(simulated.jsc > 0.020 && simulated.jsc < 0.022);
    QVERIFY(simulated.voc > 0.85 && simulated.voc < 1.0);
    QVERIFY(simulated.ff > 0.70 && simulated.ff < 0.85);
}

void TestInstrumentModel::reversedWiring()
{
    InstrumentOptions options;
    options.reversed = true;
    InstrumentModel reversed(options);
    InstrumentModel normal;
    for (InstrumentModel *model : {&reversed, &normal}) {
        for (const char *step : {"smartio set value port 2 1", "smartio set value port 0 2", "smu1 set enabled 1"})
            model->handle(step);
    }
    const auto current = [](InstrumentModel &model, double v) {
        return zentrel::process_matrix(zentrel::decodeAnswer(answerTo(model, "smu1 oneshot " + numberText(v))))
            .at(0)
            .at(1);
    };
    // Reversed leads turn both signs: -0.6 V on the reversed model must give the normal model's
    // current at 0.6 V, negated.
    for (double v : {-0.5, 0.0, 0.6, 1.1})
        QCOMPARE(current(reversed, -v), -current(normal, v));
}

void TestInstrumentModel::faults()
{
    InstrumentModel model;
    sim::Faults faults;
    // Two commands pass, the third is dropped. The unanswered set command counts as one of the
    // two.
    faults.dropAfter = 2;
    model.setFaults(faults);
    QVERIFY(!model.handle("smu1 set range 1").drop);
    QVERIFY(!model.handle("serial").drop);
    QVERIFY(model.handle("serial").drop);
    QVERIFY(!model.handle("serial").drop); // once only

    // Starting from fresh faults each time keeps one fault from carrying over into the next check.
    faults = {};
    faults.garbage = true;
    model.setFaults(faults);
    QCOMPARE(zentrel::process_auto(zentrel::decodeAnswer(answerTo(model, "product id"))).kind(),
             zentrel::Response::Kind::Text);
    // The true product id is text as well, so the kind alone would not show that the answer was
    // spoilt.
    QVERIFY(answerTo(model, "product id") != "M-250\n");
    // Garbage replaces answers; a command that has none stays unanswered.
    QCOMPARE(answerTo(model, "smu1 set range 2"), QByteArray("<none>"));

    faults = {};
    faults.silent = true;
    model.setFaults(faults);
    QCOMPARE(answerTo(model, "serial"), QByteArray("<none>"));

    faults = {};
    faults.slowMs = 250;
    model.setFaults(faults);
    QCOMPARE(model.handle("serial").delayMs, 250);

    auto device = deviceOn(model);
    model.setFaults({});
    (*device)["smu1"]["set"]["range"]({4}, kNoAnswer);
    // The log holds the text that the device built from the chained names and the argument, joined
    // with spaces.
    QCOMPARE(model.commandLog().mid(model.commandLog().size() - 1), QStringList{"smu1 set range 4"});

    // A long-running simulator keeps only the latest commands.
    InstrumentOptions bounded;
    bounded.commandLogLimit = 2;
    InstrumentModel small(bounded);
    for (const char *command : {"serial", "product id", "smu1 measure"})
        small.handle(command);
    // With room for two, the third command pushes out the oldest, "serial".
    QCOMPARE(small.commandLog(), (QStringList{"product id", "smu1 measure"}));
}

void TestInstrumentModel::degradationLowersThePhotocurrent()
{
    InstrumentOptions options;
    options.degradationPerHour = 0.5;
    // At 36000 model seconds a second, the 0.2 s wait below makes 7200 s, or two hours.
    options.timeScale = 3600.0 * 10; // ten model hours a second
    InstrumentModel model(options);
    for (const char *step : {"smartio set value port 2 1", "smartio set value port 0 1", "smu1 set enabled 1"})
        model.handle(step);
    const auto jsc = [&model] {
        return zentrel::process_matrix(zentrel::decodeAnswer(answerTo(model, "smu1 oneshot 0.0"))).at(0).at(1);
    };
    const double before = jsc();
    QTest::qWait(200); // two model hours
    // A slow machine only waits longer and lowers the current further, so a single upper bound is
    // enough. The sizes are compared because the current is negative.
    QVERIFY(std::fabs(jsc()) < 0.5 * std::fabs(before));
}

// The demo's cells age only while the output is on, however long they wait between runs.
void TestInstrumentModel::ageingOnlyWhileOn()
{
    InstrumentOptions options;
    options.degradationPerHour = 0.5;
    options.timeScale = 3600.0 * 10; // ten model hours a second
    options.ageWhileOn = true;
    InstrumentModel model(options);
    // Everything is set except the output, so the wait that follows must add no age.
    for (const char *step : {"smartio set value port 2 1", "smartio set value port 0 1", "smu1 set voltage 0.7"})
        model.handle(step);
    QTest::qWait(300); // waiting, output off
    QCOMPARE(model.hoursElapsed(), 0.0);
    model.handle("smu1 set enabled 1");
    QTest::qWait(300);
    const double on = model.hoursElapsed();
    // 0.3 s at ten hours a second is 3 hours. The lower bound of 2.9 lets the timer fire a little
    // early, the upper one of 6 allows for a slow machine.
    QVERIFY2(on >= 10 * 0.29 && on < 10 * 0.6, qPrintable(QString::number(on)));
    model.handle("smu1 set enabled 0"); // off: the ageing stops there
    QTest::qWait(300);
    // Up to half a model hour, 50 ms of real time, may pass between reading on and switching off.
    // Had the ageing gone on, the wait would have added about 3 hours.
    QVERIFY(model.hoursElapsed() >= on && model.hoursElapsed() < on + 0.5);
}

QTEST_GUILESS_MAIN(TestInstrumentModel)
#include "tst_instrumentmodel.moc"
