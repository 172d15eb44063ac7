/*
 * Rebuilds a run from the text of its journal. readFile() loads the bytes, read() cuts off a
 * damaged tail and feeds the remaining lines in order to a Reader, and Reader::end() puts the
 * collected columns into the run. The Reader moves one way through three stages: the identifying
 * first line, the header up to the readings marker, then the readings. A reading or a set of
 * figures belongs to the series opened last, so the order of lines carries meaning.
 */
#include "models/RecoveredRun.h"

#include "models/JournalFormat.h"

#include <QFile>

using namespace JournalFormat;

namespace {

// Reads one journal line by line; every failure names its line.
class Reader
{
public:
    // Fills the caller's run in place, so the run must outlive the reader.
    explicit Reader(RecoveredRun &run) : m_run(run) {}

    void line(int number, const QByteArray &line)
    {
        // Stored before any parsing, because fail() puts it in the message.
        m_number = number;
        const QList<QByteArray> fields = line.split('\t');
        if (number == 1)
            first(fields);
        else if (!m_inReadings)
            headerLine(fields);
        else
            readingsLine(fields);
    }

    // Must be called once after the last line: until then the series in the run have no columns.
    void end()
    {
        if (!m_inReadings)
            throw JournalError("its header is incomplete (the program stopped as the run began)");
        for (int i = 0; i < m_run.series.size(); ++i) {
            for (const GrowingSeries<double> &column : m_columns[i])
                m_run.series[i].columns << column.snapshot();
        }
    }

private:
    // Being noreturn, it lets callers use the checked value straight after the call.
    [[noreturn]] void fail(const char *what) const
    {
        throw JournalError(QStringLiteral("line %1 is %2").arg(m_number).arg(QLatin1String(what)).toStdString());
    }

    void first(const QList<QByteArray> &fields)
    {
        if (fields.size() != 2 || fields[0] != kMagic)
            throw JournalError("it is not a run journal");
        // Compared as text, so the version must be written exactly as QByteArray::number() writes
        // it; a leading zero is refused.
        if (fields[1] != QByteArray::number(kFormatVersion))
            throw JournalError(QStringLiteral("it was written by another version of Photrel (journal format %1; this "
                                              "version reads format %2)")
                                   .arg(QString::fromUtf8(fields[1].left(20)))
                                   .arg(kFormatVersion)
                                   .toStdString());
    }

    QString textField(const QByteArray &field) const
    {
        const auto value = text(field);
        if (!value)
            fail("a broken text");
        return *value;
    }

    double numberField(const QByteArray &field) const
    {
        const auto value = number(field);
        if (!value)
            fail("a broken number");
        return *value;
    }

    QVector<double> numberList(const QByteArray &field) const
    {
        QVector<double> values;
        // Splitting an empty field would give one empty item, which is not a number; an empty
        // field stands for an empty list.
        if (!field.isEmpty()) {
            for (const QByteArray &item : field.split(','))
                values << numberField(item);
        }
        return values;
    }

    // Header lines may come in any order, and a repeated program, tab or start time replaces the
    // earlier one.
    void headerLine(const QList<QByteArray> &fields)
    {
        const QByteArray &word = fields[0];
        if (word == kReadings && fields.size() == 1) {
            m_inReadings = true;
        } else if (word == kSetting) {
            // Handled before the check for two fields, because readSetting() judges the shape of a
            // setting line itself.
            if (!readSetting(fields, m_run.settings))
                fail("a broken setting");
        } else if (fields.size() != 2) {
            fail("not a header line");
        } else if (word == kProgram) {
            m_run.program = textField(fields[1]);
        } else if (word == kTab) {
            m_run.tab = textField(fields[1]);
        } else if (word == kStarted) {
            m_run.started = QDateTime::fromString(QString::fromUtf8(fields[1]), Qt::ISODateWithMs);
            if (!m_run.started.isValid())
                fail("a broken start time");
        } else {
            fail("not a header line");
        }
    }

    void readingsLine(const QList<QByteArray> &fields)
    {
        const QByteArray &word = fields[0];
        if (word == kReading) {
            reading(fields);
        } else if (word == kSeries && fields.size() == 2) {
            m_run.series.append(RecoveredRun::Series{textField(fields[1]), {}, std::nullopt});
            // m_columns grows in step with m_run.series, so that end() can pair them by index.
            m_columns.append(QVector<GrowingSeries<double>>());
        } else if (word == kFigures && fields.size() == 11) {
            // Eleven fields are the word, the sweep's text and nine figures. The text must match
            // the last series, which guards against figures landing on the wrong sweep.
            if (m_run.series.isEmpty() || m_run.series.last().text != textField(fields[1]))
                fail("figures of a sweep that is not the last");
            MetricRecord &m = m_run.series.last().figures.emplace();
            // The order here is the order in the journal: fields[2] goes to pce and fields[10] to
            // series.
            double *const targets[] = {&m.pce,   &m.ff,      &m.jsc,      &m.voc,   &m.p_max,
                                       &m.p_max_v, &m.p_max_j, &m.shunt, &m.series};
            for (int i = 0; i < 9; ++i)
                *targets[i] = numberField(fields[i + 2]);
        } else if (word == kLight && fields.size() == 3) {
            // Several light lines add up in one readout, each appending to both lists.
            ReadoutRecord &readout = m_run.readout ? *m_run.readout : m_run.readout.emplace();
            readout.pd += numberList(fields[1]);
            readout.temp += numberList(fields[2]);
        } else {
            fail("not a reading line");
        }
    }

    void reading(const QList<QByteArray> &fields)
    {
        const int width = fields.size() - 1;
        if (m_columns.isEmpty())
            fail("a reading before any series");
        // The first reading of two values (V and J) or three (T, V and J) fixes the width for the
        // whole run; later ones must match it.
        if (m_run.width == 0 && (width == 2 || width == 3))
            m_run.width = width;
        if (width != m_run.width)
            fail("a reading of the wrong width");
        QVector<GrowingSeries<double>> &columns = m_columns.last();
        // Creates the columns at the first reading of a series and changes nothing after that.
        columns.resize(width);
        for (int i = 0; i < width; ++i)
            columns[i].append(numberField(fields[i + 1]));
        ++m_run.readings;
    }

    RecoveredRun &m_run;
    int m_number = 0;
    bool m_inReadings = false;
    QVector<QVector<GrowingSeries<double>>> m_columns;
};

} // namespace

RecoveredRun RecoveredRun::read(const QByteArray &text)
{
    RecoveredRun run;
    Reader reader(run);
    // A power cut may leave a torn last line, and zero bytes where unsynced data should have
    // been: the journal ends before either.
    int end = text.lastIndexOf('\n') + 1;
    const int zero = text.indexOf('\0');
    // Falls back to the last line end before the first zero byte. If two lines are followed by a
    // third holding a zero, the first two are kept, even when further line ends come later.
    if (zero >= 0 && zero < end)
        end = text.lastIndexOf('\n', zero) + 1;
    int number = 0;
    for (int start = 0; start < end;) {
        // A line end is sure to be found, as end lies just after one.
        const int stop = text.indexOf('\n', start);
        reader.line(++number, text.mid(start, stop - start));
        start = stop + 1;
    }
    // Also reached when the text has no complete line, or a zero byte in its first.
    if (number == 0)
        throw JournalError("it is empty");
    reader.end();
    return run;
}

RecoveredRun RecoveredRun::readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened is reported as the same error type as one that cannot be read
    // as a journal.
    if (!file.open(QIODevice::ReadOnly))
        throw JournalError(file.errorString().toStdString());
    return read(file.readAll());
}
