#pragma once

#include "CellModel.h"

#include "core/Clock.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>

namespace sim {

// Faults the instrument can be asked to show.
struct Faults
{
    int dropAfter = -1;   // answer this many commands, then drop the connection at the next one (once)
    int downMs = 0;       // after that drop, drop every command for this long (a replugged cable)
    bool garbage = false; // answer every query with unreadable text
    bool silent = false;  // answer nothing at all
    int slowMs = 0;       // wait this long before every answer
};

struct InstrumentOptions
{
    // Serial-number record.
    int boardNumber = 1;
    int week = 45;
    int year = 24;
    int model = 150;
    int product = 250;
    QString productId = QStringLiteral("M-250");

    bool board = true;               // channel 1 wired through the switch board; false: both channels on one cell
    double suns = 1.0;               // light level
    double celsius = 25.0;           // cell temperature
    bool reversed = false;           // cell wired with reversed polarity (an inverted device)
    double areaCm2 = 1.0;            // area of every pixel
    double degradationPerHour = 0.0; // photocurrent and shunt fall as exp(-rate * hours)
    double timeScale = 1.0;          // model hours pass this many times faster than real ones
    bool ageWhileOn = false;         // model hours pass only while an output is on (a cell ages under
                                     // bias, not while it waits for the next person to try a sweep)
    double hysteresisSeconds = 0.0;  // a slow internal state follows the applied voltage with this time
                                     // constant; the photocurrent rises while the state lies above the
                                     // voltage and falls while below, by up to kHysteresisShare (0: none)
    double mppDriftSeconds = 0.0;    // the cells' curves move along the voltage by up to kDriftVolts,
                                     // sinusoidally with this period, and their maximum power point with them
    double noise = 0.0;              // reading noise, as a share of the present range's full scale
    unsigned seed = 1;               // noise seed
    int openPixel = 0;               // this pixel (1..8) is an open circuit
    int shortPixel = 0;              // this pixel (1..8) is a short circuit
    bool realistic = false;          // readings take the time their oversampling implies
    double photodiodeAmpsPerSun = -5e-4;
    Clock *clock = &Clock::steady(); // the time of ageing, drift, lag, faults and realistic timing;
                                     // must outlive the model
    QString commandLogPath;          // append every command received to this file
    int commandLogLimit = 100000;    // commands kept in memory for commandLog(), the latest ones
    Faults faults;
};

// What a transport does with one command.
struct Reply
{
    std::optional<QByteArray> answer; // bytes to write in one write, ending in a line feed
    int delayMs = 0;                  // wait before writing them
    bool drop = false;                // drop the connection instead of answering
};

// The simulated two-channel source-measure instrument with its switch board, answering command
// texts with no transport. Thread-safe: transports and tests may call it from any thread.
class InstrumentModel
{
public:
    static constexpr int kSamplesPerSecond = 50000; // the rate --realistic models
    static constexpr double kTemperatureAmpsPerKelvin = 227e-9;
    // The photocurrent changes by kHysteresisShare x tanh(lag / kHysteresisVolts): a lag of 0.1 V
    // gives three quarters of the most, as an ion distribution would saturate.
    static constexpr double kHysteresisShare = 0.1;
    static constexpr double kHysteresisVolts = 0.1;
    static constexpr double kDriftVolts = 0.05;

    explicit InstrumentModel(InstrumentOptions options = {});

    Reply handle(const QString &command);

    QStringList commandLog() const;
    void clearCommandLog();
    void setFaults(const Faults &faults);

    // State, for tests.
    int range(int channel) const;
    bool enabled(int channel) const;
    int portValue(int port) const;
    QByteArray serialRecordText() const;
    const InstrumentOptions &options() const { return m_options; }
    Clock &clock() const { return *m_options.clock; }

    // Full scale of a range index 1..5, in amperes.
    static double fullScale(int range);

    // The pixel's maximum power point at a model age (hours), its internal state settled: the cell
    // voltage (V) and the power density it generates there (W/cm2).
    std::pair<double, double> maximumPowerPoint(int pixel, double hours) const;
    std::pair<double, double> maximumPowerPoint(int pixel) const { return maximumPowerPoint(pixel, hoursElapsed()); }
    // The model's age: the hours its cells have aged since it started.
    double hoursElapsed() const;
    // How far the curves have moved along the voltage now (V).
    double drift() const;

private:
    struct Channel
    {
        bool enabled = false;
        double voltage = 0.0;
        int range = 1;
        int osr = 1;
        bool error = false;
        // The slow internal state (V) and when it last followed the voltage.
        double lagState = 0.0;
        Clock::time_point lagUpdated;
    };

    std::optional<QByteArray> answer(const QStringList &words);
    // A channel's output was switched: the time it was on is counted, and another begins.
    void outputSwitched(const Channel &channel);
    // The model hours the output's present time on has aged the cells by now.
    double hoursOnSince(Clock::time_point now) const;
    std::optional<QByteArray> channelCommand(Channel &channel, int index, const QStringList &words);
    void smartioCommand(const QStringList &words);
    // The reading of a channel, or nothing when the current is beyond its range (error state set).
    std::optional<std::pair<double, double>> read(Channel &channel, int index);
    // Moves the channel's internal state towards its voltage for the time since it last did.
    void followVoltage(Channel &channel) const;
    double loadCurrent(int index, const Channel &channel) const;
    // lag: how far the internal state lies above the voltage (V); hours: the cells' age.
    double pixelCurrent(int pixel, double voltage, double lag, double hours) const;

    InstrumentOptions m_options;
    mutable std::mutex m_mutex;
    std::array<Channel, 2> m_channels;
    std::array<int, 4> m_portValues{};
    std::array<int, 4> m_portDirections{};
    QStringList m_log;
    QFile m_logFile;
    int m_commandsSinceFaults = 0;
    Clock::time_point m_downUntil;
    std::mt19937 m_random;
    Clock::time_point m_start;
    // Ageing while on: the model hours of the times the output was on, and whether it is now.
    double m_agedHours = 0.0;
    bool m_on = false;
    Clock::time_point m_onSince;
};

// A number as the instrument writes it: the shortest text that reads back to the same double, with
// no "+" in an exponent (1e+16 is written 1e16), the form the answer grammar reads.
QByteArray wireNumber(double value);

} // namespace sim
