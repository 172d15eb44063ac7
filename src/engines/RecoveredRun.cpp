/*
 * Rebuilds a run from its journal, keeping as much as can be read. readFile opens the file, checks
 * its kind and size, reads its beginning to learn which run it is, and passes the whole text to
 * read. That feeds the lines in order to a Reader, which takes the header up to the readings line
 * and then series, readings, figures and light. A broken header throws JournalError; a broken line
 * among the readings ends the run before it, and the rest is only counted. Reader::end must come
 * last, as it moves the collected columns into the run.
 */
#include "engines/RecoveredRun.h"

#include "storage/JournalFormat.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace JournalFormat;

namespace {

// Reads one journal line by line; every failure names its line.
class Reader
{
public:
    explicit Reader(RecoveredRun &run) : m_run(run) {}

    // Takes the line; false when it is a readings line that cannot be read (the run ends before
    // it). A header that cannot be read throws.
    bool line(int number, const QByteArray &raw)
    {
        m_number = number;
        // Settled before the line is parsed, because the readings line itself switches
        // m_inReadings: it still counts as header, and a failure in it throws.
        const bool header = number == 1 || !m_inReadings;
        try {
            QByteArray line = raw;
            if (line.contains('\0'))
                fail("damaged (zero bytes in it)");
            if (number > 1 && m_checked) {
                // Passing the line's number lets a whole but moved, repeated or missing line show
                // up as a mismatch; 0 is passed for formats whose checksums do not cover it.
                const auto content = checkedLine(line, m_numbered ? number : 0);
                if (!content)
                    fail(m_numbered ? "damaged or out of place (it does not match its checksum)"
                                    : "damaged (it does not match its checksum)");
                // From here on the fields are those of the content checkedLine gave back, so the
                // field counts below leave the checksum out.
                line = *content;
            }
            const QList<QByteArray> fields = line.split('\t');
            if (number == 1)
                first(fields, raw);
            else if (header)
                headerLine(fields);
            else
                readingsLine(fields);
            return true;
        } catch (const JournalError &error) {
            // Without a header the run cannot be told, so the error goes to the caller; among the
            // readings it becomes the reason the run ends here.
            if (header)
                throw;
            m_run.unread_reason = QString::fromUtf8(error.what());
            return false;
        }
    }

    // Call once, after the last line, also when reading stopped early: the columns are appended,
    // so a second call would double them. A series without readings gets no columns.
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
    [[noreturn]] void fail(const char *what) const
    {
        throw JournalError(QStringLiteral("line %1 is %2").arg(m_number).arg(QLatin1String(what)).toStdString());
    }

    void first(const QList<QByteArray> &fields, const QByteArray &raw)
    {
        // Only the first 40 bytes are quoted, percent-encoded, so that a binary file still gives a
        // printable message.
        if (fields.size() < 2 || fields[0] != kMagic)
            throw JournalError(
                QStringLiteral("it is not a run journal: it begins \"%1\"")
                    .arg(QString::fromLatin1(raw.left(40).toPercentEncoding(" \t!\"#$&'()*+,-./:;<=>?@[]^_`{|}~")))
                    .toStdString());
        bool isNumber = false;
        const int version = fields[1].toInt(&isNumber);
        // The version is judged before the checksum, as it decides whether the line must have one:
        // three fields with it, two without.
        if (!isNumber || version < 1 || version > kFormatVersion)
            throw JournalError(QStringLiteral("it was written by another version of Photrel (journal format %1; this "
                                              "version reads formats 1 to %2)")
                                   .arg(QString::fromUtf8(fields[1].left(20)))
                                   .arg(kFormatVersion)
                                   .toStdString());
        m_checked = version >= kFirstCheckedVersion;
        m_numbered = version >= kFirstNumberedVersion;
        if (m_checked && (fields.size() != 3 || !checkedLine(raw, m_numbered ? 1 : 0)))
            fail("damaged (it does not match its checksum)");
        if (!m_checked && fields.size() != 2)
            fail("not the format's first line");
    }

    // This and the field readers below turn an unreadable value into a JournalError that names the
    // line, so their callers need no checks of their own.
    QString textField(const QByteArray &field) const
    {
        const auto value = text(field);
        if (!value)
            fail("a broken text");
        return *value;
    }

    SweepId sweepField(const QByteArray &field) const
    {
        const auto sweep = SweepId::parse(textField(field));
        if (!sweep)
            fail("not a sweep");
        return *sweep;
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
        // split() on an empty field gives one empty item, which would be read as a number; an
        // empty field means an empty list.
        if (!field.isEmpty()) {
            for (const QByteArray &item : field.split(','))
                values << numberField(item);
        }
        return values;
    }

    void headerLine(const QList<QByteArray> &fields)
    {
        const QByteArray &word = fields[0];
        if (word == kReadings && fields.size() == 1) {
            m_inReadings = true;
        } else if (word == kSetting) {
            // Settings are tried before the field count is checked, because readSetting judges
            // their fields itself; every word after that takes exactly one value.
            if (!readSetting(fields, m_run.settings))
                fail("a broken setting");
        } else if (fields.size() != 2) {
            fail("not a header line");
        } else if (word == kProgram) {
            m_run.program = textField(fields[1]);
        } else if (word == kTab) {
            m_run.tab = textField(fields[1]);
        } else if (word == kRun) {
            m_run.run_id = textField(fields[1]);
        } else if (word == kBoard) {
            m_run.board = textField(fields[1]);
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
            // Series and columns grow together, so index i means the same sweep in both, as end()
            // relies on. The sweep is parsed before either list changes.
            m_run.series.append(RecoveredRun::Series{sweepField(fields[1]), {}, std::nullopt});
            m_columns.append(QVector<GrowingSeries<double>>());
        } else if (word == kFigures && fields.size() == 11) {
            // Eleven fields are the word, the sweep and nine figures. Figures belong to the series
            // just written, so a differing sweep means lines are out of step.
            if (m_run.series.isEmpty() || m_run.series.last().sweep != sweepField(fields[1]))
                fail("figures of a sweep that is not the last");
            MetricRecord m;
            // This order is the order of the figures in the line; changing it would assign values
            // from existing journals to the wrong figures.
            double *const targets[] = {&m.pce,     &m.ff,      &m.jsc,   &m.voc,   &m.p_max,
                                       &m.p_max_v, &m.p_max_j, &m.shunt, &m.series};
            for (int i = 0; i < 9; ++i)
                *targets[i] = numberField(fields[i + 2]);
            m_run.series.last().figures = m;
        } else if (word == kLight && fields.size() == 3) {
            // The first light line creates the readout and later ones add to its lists.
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
        // The run's first reading sets the width, 2 or 3 values, and all later ones must match it.
        // A first reading of 4 values gives -1, which no width equals, so it fails.
        if (width != (m_run.width == 0 ? (width == 2 || width == 3 ? width : -1) : m_run.width))
            fail("a reading of the wrong width");
        // Read whole before any of it is kept: a line that cannot be read leaves no part behind.
        QVector<double> values;
        for (int i = 0; i < width; ++i)
            values << numberField(fields[i + 1]);
        m_run.width = width;
        QVector<GrowingSeries<double>> &columns = m_columns.last();
        // Sizes the columns at a series' first reading; after that the width is unchanged and
        // nothing happens.
        columns.resize(width);
        for (int i = 0; i < width; ++i)
            columns[i].append(values[i]);
        ++m_run.readings;
    }

    RecoveredRun &m_run;
    int m_number = 0;
    bool m_checked = false;  // its lines carry checksums
    bool m_numbered = false; // of their numbers too
    bool m_inReadings = false;
    // One entry for each of m_run.series, holding that sweep's columns until end() copies them
    // over.
    QVector<QVector<GrowingSeries<double>>> m_columns;
};

} // namespace

RecoveredRun RecoveredRun::read(const QByteArray &text)
{
    if (text.isEmpty())
        throw JournalError("it is empty");
    // A power cut may leave a torn last line, and zero bytes where unsynced data should have
    // been: whatever follows the last line end is not the journal's.
    const int end = text.lastIndexOf('\n') + 1;
    // A text with no line end has nothing that is known to be complete, so it is refused, not read
    // as an empty run.
    if (end == 0)
        throw JournalError(QStringLiteral("it holds %1 bytes and not one whole line").arg(text.size()).toStdString());
    RecoveredRun run;
    Reader reader(run);
    int number = 0;
    for (int start = 0; start < end;) {
        const int stop = text.indexOf('\n', start);
        if (!reader.line(++number, text.mid(start, stop - start))) {
            run.read_lines = number - 1;
            run.unread_lines = int(std::count(text.constBegin() + start, text.constBegin() + end, '\n'));
            break;
        }
        start = stop + 1;
    }
    reader.end();
    return run;
}

QString RecoveredRun::unreadText() const
{
    if (unread_lines == 0)
        return QString();
    return QStringLiteral("%1 %2 after line %3 could not be read")
        .arg(unread_lines)
        .arg(unread_lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
        .arg(read_lines);
}

RecoveredRun RecoveredRun::readFile(const QString &path, const SizeBound &bound)
{
    // Never a link, nor anything but a plain file of a sane size: a FIFO would block the start,
    // a device would never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, before another call can change errno. O_NOFOLLOW makes open fail with
        // ELOOP when the path's last part is a link.
        const int error = errno;
        throw JournalError(error == ELOOP ? "it is a symbolic link, not a journal"
                                          : QString::fromLocal8Bit(std::strerror(error)).toStdString());
    }
    // From here to the close every failure has to pass through the catch below, which closes the
    // descriptor before throwing on.
    QByteArray text;
    try {
        // Its beginning first: a file that is no journal, or larger than its run could have
        // written, is never read whole.
        qint64 size = 0;
        QByteArray head = readRegular(fd, kHeaderSize, &size);
        if (size > head.size()) {
            const int lineEnd = head.lastIndexOf('\n') + 1;
            if (lineEnd == 0)
                throw JournalError(QStringLiteral("it is not a run journal: its first %1 bytes hold no line")
                                       .arg(head.size())
                                       .toStdString());
            head.truncate(lineEnd);
            // Parsed only for what the bound needs to know about the run. read() demands a
            // complete header, so in a longer file the header must end within the first
            // kHeaderSize bytes.
            const RecoveredRun header = read(head);
            // Without a bound the limit is kMaximumSize, which readRegular has already enforced.
            const qint64 largest = bound ? bound(header) : kMaximumSize;
            if (size > largest)
                throw JournalError(QStringLiteral("it is larger (%1 bytes) than its run could have written (%2 bytes)")
                                       .arg(size)
                                       .arg(largest)
                                       .toStdString());
            // Reads from the beginning again, and no further than the size just checked, even if
            // the file has grown since.
            text = readRegular(fd, size);
        } else {
            text = head;
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return read(text);
}

// Returns up to limit bytes from the file's start and, if asked, its full size. The checks run on
// the open descriptor, not the path, so they hold for the very file that is read.
QByteArray RecoveredRun::readRegular(int fd, qint64 limit, qint64 *size)
{
    struct stat info
    {};
    if (::fstat(fd, &info) != 0)
        throw JournalError(QString::fromLocal8Bit(std::strerror(errno)).toStdString());
    if (S_ISDIR(info.st_mode))
        throw JournalError("it is a folder, not a journal");
    if (!S_ISREG(info.st_mode))
        throw JournalError("it is not a plain file (a device, a pipe or a socket), not a journal");
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (info.st_size > kMaximumSize)
        throw JournalError(QStringLiteral("it is larger (%1 bytes) than a journal may be (%2 bytes)")
                               .arg(info.st_size)
                               .arg(kMaximumSize)
                               .toStdString());
    if (size)
        *size = info.st_size;
    const qint64 wanted = std::min<qint64>(info.st_size, limit);
    QByteArray text(int(wanted), Qt::Uninitialized);
    qint64 done = 0;
    while (done < wanted) {
        // pread may return less than asked, hence the loop; it takes its own offset and leaves the
        // descriptor's position alone, so a second call starts at 0 too.
        const ssize_t count = ::pread(fd, text.data() + done, std::size_t(wanted - done), done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw JournalError(QString::fromLocal8Bit(std::strerror(errno)).toStdString());
        if (count == 0)
            break; // it shrank as it was read
        done += count;
    }
    // Cuts off the uninitialised rest of the buffer when the file ended early.
    text.truncate(int(done));
    return text;
}
