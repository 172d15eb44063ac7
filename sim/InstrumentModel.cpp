/*
 * Simulates a two-channel source meter with a switching board and solar cells, driven by text
 * commands. handle() logs a command, applies the connection faults, has answer() pick the channel
 * or port handler, then works out the reply's delay. A reading goes from read() through
 * loadCurrent() to pixelCurrent(), which evaluates the cell at the present voltage, lag, drift and
 * age. Channel settings, port values and running hours persist between commands, and the clock in
 * the options supplies the time. One mutex guards handle(), the log, the fault settings and the
 * state getters.
 */
#include "InstrumentModel.h"

#include "core/NumberText.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr int kPixelCount = 8;
constexpr int kSecurityBit = 1;
constexpr int kPhotodiodeBit = 1;
constexpr int kTemperatureBit = 128;
constexpr double kShortOhms = 1.0;

const QByteArray kGarbage("#\x7f?garbled answer\n");

QByteArray matrixAnswer(double voltage, double current)
{
    return "[" + wireNumber(voltage) + "," + wireNumber(current) + "]\n";
}

QByteArray arrayAnswer(double current) { return "[" + wireNumber(current) + "]\n"; }

const QByteArray kNoReading("[]\n");

} // namespace

QByteArray wireNumber(double value) { return numberText(value).toUtf8().replace("e+", "e"); }

InstrumentModel::InstrumentModel(InstrumentOptions options)
    : m_options(std::move(options)), m_random(m_options.seed), m_start(m_options.clock->now())
{
    for (Channel &channel : m_channels)
        channel.lagUpdated = m_start;
    if (!m_options.commandLogPath.isEmpty()) {
        m_logFile.setFileName(m_options.commandLogPath);
        m_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
}

// Largest current in amperes for a range from 1 to 5, each step ten times finer: range 3 gives
// 0.002. Numbers outside are clamped to the nearest end.
double InstrumentModel::fullScale(int range)
{
    static const double kFullScale[] = {0.2, 0.02, 0.002, 0.0002, 0.00002};
    return kFullScale[std::clamp(range, 1, 5) - 1];
}

Reply InstrumentModel::handle(const QString &command)
{
    // Held for the whole command; the helpers called from here rely on it and must not lock again,
    // as std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_options.commandLogLimit > 0) {
        // A simulator left running for days keeps only the latest commands in memory.
        if (m_log.size() >= m_options.commandLogLimit)
            m_log.removeFirst();
        m_log << command;
    }
    if (m_logFile.isOpen()) {
        m_logFile.write(command.toUtf8() + '\n');
        m_logFile.flush();
    }

    Reply reply;
    const Faults &faults = m_options.faults;
    const auto now = m_options.clock->now();
    if (now < m_downUntil) {
        reply.drop = true;
        return reply;
    }
    // A negative dropAfter short-circuits the test, so nothing is counted. With dropAfter 2 the
    // counter passes 0 and 1, and the third command is dropped.
    if (faults.dropAfter >= 0 && m_commandsSinceFaults++ >= faults.dropAfter) {
        m_options.faults.dropAfter = -1; // a dropped link comes back for the next connection
        m_downUntil = now + std::chrono::milliseconds(faults.downMs);
        reply.drop = true;
        return reply;
    }
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The command takes effect before silent or garbage touch its answer, so a voltage set by a
    // oneshot stays set even when the reply is lost.
    reply.answer = answer(words);
    if (!reply.answer)
        return reply;
    if (faults.silent) {
        reply.answer.reset();
        return reply;
    }
    if (faults.garbage)
        reply.answer = kGarbage;
    reply.delayMs = faults.slowMs;
    const bool isReading = words.contains(QLatin1String("oneshot")) || words.contains(QLatin1String("measure")) ||
                           words.contains(QLatin1String("measurei"));
    if (m_options.realistic && isReading) {
        // Only an smu1 or smu2 command can be a reading with an answer, so words[0] exists and
        // names the channel. Each osr step doubles the samples: 128 at 1, 2048 at 5.
        const int osr = m_channels[words[0] == QLatin1String("smu1") ? 0 : 1].osr;
        reply.delayMs += static_cast<int>(std::lround(1000.0 * (64 << osr) / kSamplesPerSecond));
    }
    return reply;
}

std::optional<QByteArray> InstrumentModel::answer(const QStringList &words)
{
    const QString head = words.value(0);
    if (head == QLatin1String("smu1") || head == QLatin1String("smu2")) {
        const int index = head == QLatin1String("smu1") ? 0 : 1;
        return channelCommand(m_channels[static_cast<size_t>(index)], index, words.mid(1));
    }
    if (head == QLatin1String("smartio")) {
        smartioCommand(words.mid(1));
        return std::nullopt;
    }
    if (words == QStringList{QStringLiteral("serial")})
        return serialRecordText() + '\n';
    if (words == QStringList{QStringLiteral("product"), QStringLiteral("id")})
        return m_options.productId.toUtf8() + '\n';
    return std::nullopt; // unknown commands are ignored, as the instrument does
}

std::optional<QByteArray> InstrumentModel::channelCommand(Channel &channel, int index, const QStringList &words)
{
    const QString verb = words.value(0);
    bool ok = false;
    if (verb == QLatin1String("set") && words.size() == 3) {
        const QString what = words[1];
        const QString value = words[2];
        if (what == QLatin1String("range")) {
            const int range = value.toInt(&ok);
            if (ok && range >= 1 && range <= 5)
                channel.range = range;
        } else if (what == QLatin1String("osr")) {
            const int osr = value.toInt(&ok);
            if (ok && osr >= 1 && osr <= 9)
                channel.osr = osr;
        } else if (what == QLatin1String("voltage")) {
            const double voltage = value.toDouble(&ok);
            if (ok) {
                // The lag has to catch up under the old voltage before the new one replaces it;
                // otherwise the time already spent would count towards the new voltage.
                followVoltage(channel);
                channel.voltage = voltage;
            }
        } else if (what == QLatin1String("enabled")) {
            if (value == QLatin1String("1") || value == QLatin1String("True"))
                channel.enabled = true;
            else if (value == QLatin1String("0") || value == QLatin1String("False"))
                channel.enabled = false;
            outputSwitched(channel);
        }
        return std::nullopt;
    }
    if (verb == QLatin1String("oneshot") && words.size() == 2) {
        const double voltage = words[1].toDouble(&ok);
        if (!ok)
            return std::nullopt;
        followVoltage(channel);
        channel.voltage = voltage;
    }
    if ((verb == QLatin1String("oneshot") && words.size() == 2) ||
        (verb == QLatin1String("measure") && words.size() == 1)) {
        const auto reading = read(channel, index);
        return reading ? matrixAnswer(reading->first, reading->second) : kNoReading;
    }
    if (verb == QLatin1String("measurei") && words.size() == 1) {
        const auto reading = read(channel, index);
        return reading ? arrayAnswer(reading->second) : kNoReading;
    }
    if (words == QStringList{QStringLiteral("get"), QStringLiteral("error")})
        return channel.error ? QByteArray("true", 4) + '\0' + '\n' : QByteArray("false\n");
    return std::nullopt;
}

void InstrumentModel::smartioCommand(const QStringList &words)
{
    // set direction port P D | set value port P B
    if (words.size() != 5 || words[0] != QLatin1String("set") || words[2] != QLatin1String("port"))
        return;
    bool portOk = false;
    bool valueOk = false;
    const int port = words[3].toInt(&portOk);
    const int value = words[4].toInt(&valueOk);
    if (!portOk || !valueOk || port < 0 || port > 3 || value < 0 || value > 255)
        return;
    if (words[1] == QLatin1String("value"))
        m_portValues[static_cast<size_t>(port)] = value;
    else if (words[1] == QLatin1String("direction"))
        m_portDirections[static_cast<size_t>(port)] = value;
}

// Takes one reading as volts and amperes. A disabled channel reads zero for both, whatever voltage
// is set; an empty result means the current exceeded the range.
std::optional<std::pair<double, double>> InstrumentModel::read(Channel &channel, int index)
{
    if (!channel.enabled) {
        channel.error = false;
        return std::make_pair(0.0, 0.0);
    }
    followVoltage(channel);
    double current = loadCurrent(index, channel);
    if (m_options.noise > 0) {
        std::normal_distribution<double> noise(0.0, m_options.noise * fullScale(channel.range));
        current += noise(m_random);
    }
    // Noise is already included, so it can push a current near the limit over it. On range 3, 2.1
    // mA sets the error flag and gives no reading.
    if (std::fabs(current) > fullScale(channel.range)) {
        channel.error = true;
        return std::nullopt;
    }
    channel.error = false;
    return std::make_pair(channel.voltage, current);
}

void InstrumentModel::followVoltage(Channel &channel) const
{
    const auto now = m_options.clock->now();
    if (m_options.hysteresisSeconds > 0) {
        const double seconds = std::chrono::duration<double>(now - channel.lagUpdated).count();
        // Exponential approach to the set voltage, exact for any interval, so the number of calls
        // between two moments does not change the result. With a 10 s constant, a lag state of 0
        // and 1 V set, 10 s bring it to 0.632 V.
        channel.lagState += (channel.voltage - channel.lagState) * -std::expm1(-seconds / m_options.hysteresisSeconds);
    } else {
        channel.lagState = channel.voltage;
    }
    channel.lagUpdated = now;
}

double InstrumentModel::loadCurrent(int index, const Channel &channel) const
{
    const double voltage = channel.voltage;
    const double lag = channel.lagState - voltage;
    const double hours = hoursElapsed();
    const bool throughBoard = m_options.board && index == 0;
    // Without the board, and on smu2 always, the channel sees pixel 1 directly and the port values
    // play no part.
    if (!throughBoard)
        return pixelCurrent(1, voltage, lag, hours);
    if (!(m_portValues[2] & kSecurityBit))
        return 0.0;
    double current = 0.0;
    // Selected pixels are in parallel, so their currents add; bit 0 stands for pixel 1, and a port
    // value of 5 connects pixels 1 and 3.
    for (int pixel = 1; pixel <= kPixelCount; ++pixel) {
        if (m_portValues[0] & (1 << (pixel - 1)))
            current += pixelCurrent(pixel, voltage, lag, hours);
    }
    if (m_portValues[1] & kPhotodiodeBit)
        current += m_options.photodiodeAmpsPerSun * m_options.suns;
    if (m_portValues[1] & kTemperatureBit)
        current += kTemperatureAmpsPerKelvin * (m_options.celsius + kZeroCelsius);
    return current;
}

double InstrumentModel::pixelCurrent(int pixel, double voltage, double lag, double hours) const
{
    const double sign = m_options.reversed ? -1.0 : 1.0;
    const double cellVoltage = sign * voltage;
    if (pixel == m_options.openPixel)
        return 0.0;
    // A short follows Ohm's law whichever way the cell is mounted, so the sign is not needed: 0.5
    // V gives 0.5 A, beyond the widest range's 0.2 A.
    if (pixel == m_options.shortPixel)
        return voltage / kShortOhms;
    PixelParameters parameters = defaultPixel(pixel);
    const double remaining = std::exp(-m_options.degradationPerHour * hours);
    // tanh keeps the lag's effect between minus and plus kHysteresisShare of the photocurrent,
    // however far the voltage jumps. remaining dims it with age: 0.01 per hour over 100 hours
    // leaves 0.368.
    parameters.jph *= remaining * (1.0 + kHysteresisShare * std::tanh(sign * lag / kHysteresisVolts));
    parameters.rsh *= remaining;
    const double density = cellCurrentDensity(parameters, cellVoltage - drift(), m_options.suns, m_options.celsius);
    return sign * density * m_options.areaCm2;
}

double InstrumentModel::drift() const
{
    if (m_options.mppDriftSeconds <= 0)
        return 0.0;
    const double seconds = std::chrono::duration<double>(m_options.clock->now() - m_start).count();
    return kDriftVolts * std::sin(2 * M_PI * seconds / m_options.mppDriftSeconds);
}

std::pair<double, double> InstrumentModel::maximumPowerPoint(int pixel, double hours) const
{
    const double sign = m_options.reversed ? -1.0 : 1.0;
    // Generated power density at a cell voltage; one hump between 0 V and open circuit.
    const auto power = [&](double v) {
        // pixelCurrent() applies the sign to voltage and current, so both are undone here and v
        // stays the cell's own voltage; the minus makes generated power positive.
        return -v * sign * pixelCurrent(pixel, sign * v, 0.0, hours) / m_options.areaCm2;
    };
    const double golden = (std::sqrt(5.0) - 1) / 2;
    double low = 0.0;
    double high = 2.0;
    for (int i = 0; i < 200 && high - low > 1e-12; ++i) {
        const double a = high - golden * (high - low);
        const double b = low + golden * (high - low);
        // With one hump, the lower of the two inner points rules out the stretch beyond it. Each
        // step keeps 0.618 of the bracket, so 2 V shrinks below 1e-12 in about 59 steps, well
        // under the cap of 200.
        if (power(a) < power(b))
            low = a;
        else
            high = b;
    }
    const double vmp = (low + high) / 2;
    return {vmp, power(vmp)};
}

double InstrumentModel::hoursElapsed() const
{
    const auto now = m_options.clock->now();
    if (m_options.ageWhileOn)
        return m_agedHours + hoursOnSince(now);
    const std::chrono::duration<double, std::ratio<3600>> elapsed = now - m_start;
    return elapsed.count() * m_options.timeScale;
}

void InstrumentModel::outputSwitched(const Channel &channel)
{
    const auto now = m_options.clock->now();
    // Hours under the old state are banked before m_on and m_onSince change; hoursOnSince() reads
    // both, and the other order would lose or invent time.
    m_agedHours += hoursOnSince(now);
    m_on = channel.enabled;
    m_onSince = now;
}

double InstrumentModel::hoursOnSince(Clock::time_point now) const
{
    if (!m_on)
        return 0.0;
    const std::chrono::duration<double, std::ratio<3600>> on = now - m_onSince;
    return on.count() * m_options.timeScale;
}

QByteArray InstrumentModel::serialRecordText() const
{
    // Packed from the low end: board number 16 bits, week 6, year 8, model 8, product 10. The
    // masks cut larger values so that no field spills into the next. Board 1 and week 2 with the
    // rest zero make 0x20001, sent as 20001 without leading zeros.
    const quint64 record =
        (static_cast<quint64>(m_options.boardNumber) & 0xFFFF) | (static_cast<quint64>(m_options.week) & 0x3F) << 16 |
        (static_cast<quint64>(m_options.year) & 0xFF) << 22 | (static_cast<quint64>(m_options.model) & 0xFF) << 30 |
        (static_cast<quint64>(m_options.product) & 0x3FF) << 38;
    return QByteArray::number(record, 16).toUpper();
}

QStringList InstrumentModel::commandLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void InstrumentModel::clearCommandLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

// Restarts the count for dropAfter, but an outage already running lasts to its end, since
// m_downUntil is left alone.
void InstrumentModel::setFaults(const Faults &faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options.faults = faults;
    m_commandsSinceFaults = 0;
}

int InstrumentModel::range(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_channels.at(static_cast<size_t>(channel - 1)).range;
}

bool InstrumentModel::enabled(int channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_channels.at(static_cast<size_t>(channel - 1)).enabled;
}

int InstrumentModel::portValue(int port) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_portValues.at(static_cast<size_t>(port));
}

} // namespace sim
