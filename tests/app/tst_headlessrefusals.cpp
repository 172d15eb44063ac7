/*
 * Starts the program with command lines or stored profiles that should make it give up, and checks
 * how it does so. refused_data() supplies the rows, each a command line with its exit status and
 * the start of its error line, and QtTest calls refused() once per row. init() and cleanup() run
 * around each row, so a row gets its own HeadlessProgram. The bad profiles are stored in that
 * object before the program is started, because the row names them on its command line.
 */
#include "HeadlessProgram.h"

#include <QtTest>

#include <memory>

// `photrel` commands and profiles that cannot be right: refused whole with the exit status and the
// message a script needs, before any instrument is looked for or any run starts.
class TestHeadlessRefusals : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_run.reset(); }
    void refused_data();
    void refused();

private:
    std::unique_ptr<HeadlessProgram> m_run;
};

// QtTest skips the row if a QVERIFY fails here, so refused() can use m_run without checking it
// again.
void TestHeadlessRefusals::init()
{
    m_run = std::make_unique<HeadlessProgram>();
    QVERIFY(m_run->valid());
}

// The third column holds only the beginning of the expected error line. A row may therefore stop
// early, as "stored: " does, and leave the rest of the message open.
void TestHeadlessRefusals::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    QTest::newRow("no mode") << QStringList{"run"} << 2 << "error: give one mode: jv, lifetime or stabilised";
    QTest::newRow("unknown mode") << QStringList{"run", "iv", "--profile", "Quick"} << 2 << "error: give one mode";
    QTest::newRow("no profile") << QStringList{"run", "jv"} << 2
                                << "error: give the settings profile with --profile NAME";
    QTest::newRow("unknown profile") << QStringList{"run", "jv", "--profile", "Missing", "--address", "/dev/null"} << 2
                                     << "error: No settings profile \"Missing\" for the Characterisation tab; stored: ";
    // /dev/null is itself refused as an address further down, yet this row expects the switching
    // message. With one error line allowed per run, that fixes the order: the profile's fault is
    // reported before the address's.
    QTest::newRow("manual switching") << QStringList{"run", "jv", "--profile", "Manual", "--address", "/dev/null"} << 2
                                      << "error: Manual pixel switching needs an operator at the window";
    // The row with status 1: the command itself is right and the failure comes from connecting. It
    // needs nothing to be listening on port 8888 of the local machine.
    QTest::newRow("no instrument there") << QStringList{"run", "jv", "--profile", "Quick", "--address", "127.0.0.1"}
                                         << 1 << "error: Cannot connect to 127.0.0.1:8888: Connection refused";
    QTest::newRow("an unknown option") << QStringList{"--bogus"} << 2 << "error: unknown command or option '--bogus'";
    QTest::newRow("a file to open") << QStringList{"cell.csv"} << 2 << "error: unknown command or option 'cell.csv'";
    QTest::newRow("an unknown run option")
        << QStringList{"run", "jv", "--profile", "Quick", "--speed", "2"} << 2 << "error: Unknown option 'speed'.";
    // Makes three rows, one per option. For "--dir" the row is named "an empty --dir", passes an
    // empty argument after the option and expects "error: --dir is given without a value".
    for (const char *option : {"--dir", "--label", "--address"})
        QTest::addRow("an empty %s", option) << QStringList{"run", "jv", "--profile", "Quick", option, ""} << 2
                                             << QString("error: %1 is given without a value").arg(option);
    // Wrong before any instrument is looked for: no address given, none found, still the command's fault.
    QTest::newRow("a label with a slash") << QStringList{"run", "jv", "--profile", "Quick", "--label", "a/b"} << 2
                                          << "error: File name not valid, cannot contain";
    // Addresses that are neither an IPv4 address nor a serial device: refused before any command.
    const QList<QPair<QString, QString>> addresses = {
        {"127.0.0.010", "error: Not an IPv4 address: 127.0.0.010 (four numbers 0 to 255, without leading zeros)"},
        {"127.000.000.010", "error: Not an IPv4 address: 127.000.000.010"},
        {"999.1.1.1", "error: Not an IPv4 address: 999.1.1.1 (four numbers 0 to 255"},
        {" 127.0.0.1", "error: not an IPv4 address or a serial port:  127.0.0.1"},
        {"localhost", "error: not an IPv4 address or a serial port: localhost"},
        {"127.0.0.1:8888",
         "error: The instrument's command port is fixed (8888): give its address alone, not 127.0.0.1:8888"},
        {"::1", "error: not an IPv4 address or a serial port: ::1"},
        {"127.1", "error: not an IPv4 address or a serial port: 127.1"},
        {"/dev/photrel-none", "error: not an IPv4 address or a serial port: /dev/photrel-none"},
        {"/dev/null", "error: not an IPv4 address or a serial port: /dev/null"}, // a device, not a terminal
        {"COM5", "error: not an IPv4 address or a serial port: COM5"},           // a Windows name
    };
    for (const auto &[address, error] : addresses)
        QTest::addRow("address '%s'", qPrintable(address))
            << QStringList{"run", "jv", "--profile", "Quick", "--address", address} << 2 << error;
    QTest::newRow("a label with a line feed")
        << QStringList{"run", "jv", "--profile", "Quick", "--address", "/dev/null", "--label", "A\nB"} << 2
        << "error: Device label not valid: the device label holds a control character";
    // Relies on /etc/hostname existing as a plain file on the machine that runs the test.
    QTest::newRow("a folder that is a file")
        << QStringList{"run", "jv", "--profile", "Quick", "--address", "/dev/null", "--dir", "/etc/hostname"} << 2
        << "error: Save directory is not a folder: /etc/hostname";
    // Profiles with a value that cannot be right: refused whole, before the run.
    for (const char *bad : {"Area0", "Pixels99", "PixelsA", "Far", "Osr", "Smu", "LineFeed"})
        QTest::addRow("profile %s", bad) << QStringList{"run", "jv", "--profile", bad, "--address", "/dev/null"} << 2
                                         << "error: Error loading settings. ";
    // A step the panel rounds to nothing: no sweep can be made, which is the profile's fault.
    QTest::newRow("a step that rounds to zero")
        << QStringList{"run", "jv", "--profile", "TinyStep", "--address", "127.0.0.1"} << 2
        << "error: Voltage increment cannot be zero";
}

// Runs one row: stores the bad profiles, runs the program to its end, then checks status, error
// output and normal output.
void TestHeadlessRefusals::refused()
{
    // Every row stores all of these profiles, whichever one it names, because the store is set up
    // afresh with each HeadlessProgram. "Quick" and "Missing" are not among them: rows with
    // "Quick" count on it being there, and "Missing" has to stay absent.
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "Manual",
                        [](SettingsRecord &s) { s.set("DEVICE", "switching", 1); });
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "Area0",
                        [](SettingsRecord &s) { s.set("DEVICE", "pixel_area", 0.0); });
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "Pixels99",
                        [](SettingsRecord &s) { s.set("DEVICE", "pixel_list", QString("[1, 99, -3]")); });
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "PixelsA",
                        [](SettingsRecord &s) { s.set("DEVICE", "pixel_list", QString("['a', None]")); });
    // 1e300 is a finite double, so a check for infinity or NaN alone would let it through.
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "Far",
                        [](SettingsRecord &s) { s.set("JV", "end_v", 1e300); });
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "Osr",
                        [](SettingsRecord &s) { s.set("SYSTEM", "osr", 99); });
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "Smu",
                        [](SettingsRecord &s) { s.set("SYSTEM", "smu_no", 7); });
    // The same kind of label given with --label is refused with its own message; coming from a
    // profile it counts as an error in loading the settings.
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "LineFeed",
                        [](SettingsRecord &s) { s.set("SAVE", "device", QString("Cell\nA")); });
    // The stored step is not zero, so a plain test of the stored number against zero would not
    // catch it.
    m_run->storeProfile(SettingsTable::Tab::JV, "Characterisation", "TinyStep",
                        [](SettingsRecord &s) { s.set("JV", "inc_v", 0.0004); });
    QFETCH(QStringList, arguments);
    const HeadlessProgram::Outcome run = m_run->finish(m_run->start(arguments));
    QFETCH(int, status);
    QFETCH(QString, error);
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + run.out + run.err));
    // The error has to begin a line, either the first one or one after a line feed; the same words
    // in the middle of a line do not count.
    QVERIFY2(run.err.startsWith(error) || run.err.contains("\n" + error), qPrintable(run.err));
    // One "error:" line, then at most the usage; no log lines, no trace, and no "finished".
    QCOMPARE(run.err.count("error: "), 1);
    // With MultilineOption, ^ matches at each line start. A line such as "INFO: ready" or " 3#
    // main" would fail the row, while the lower-case "error:" passes because the match is
    // case-sensitive.
    QVERIFY2(!run.err.contains(
                 QRegularExpression("^(ERROR|WARNING|INFO|DEBUG):|^ *\\d+# ", QRegularExpression::MultilineOption)),
             qPrintable(run.err));
    QVERIFY(!run.out.contains("Measurement finished"));
    if (status == 2) // the command's fault is found before the run
        QVERIFY2(!run.out.contains("Measurement started"), qPrintable(run.out));
    // Rows with status 2 have already been shown not to start, so this concerns a run that began
    // and then failed: its output must close with the failure message.
    if (run.out.contains("Measurement started"))
        QVERIFY2(run.out.endsWith("message: Measurement failed\n"), qPrintable(run.out));
}

// Supplies main(). The moc output is included after it because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(TestHeadlessRefusals)
#include "tst_headlessrefusals.moc"
