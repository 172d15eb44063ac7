/*
 * Exercises Device, which joins selected words and arguments into one command text, sends it over
 * its connection and converts the answer by the format asked for. Wire texts and answers are
 * checked against a ScriptedPeer, log lines through StderrCapture, and two small connections reach
 * the base class and the pause between commands. A Device keeps state between calls: selected
 * words wait until a call sends them, and the standard pause depends on when the last exchange
 * ended. The order of calls within a test therefore matters.
 */
#include "ScriptedPeer.h"
#include "StderrCapture.h"

#include "instrument/Connection.h"
#include "instrument/Device.h"
#include "instrument/Errors.h"

#include <QtTest>

using zentrel::CallOptions;
using zentrel::Device;
using zentrel::Response;

namespace {

// Makes a call read without waiting for an answer, for commands to which the peer stays silent.
const CallOptions kNoAnswer{false};

// A connection that implements nothing, to reach the base operations.
class BareConnection : public zentrel::Connection
{};

// Notes when each command is written; its next read fails when asked to.
class TimedConnection : public zentrel::Connection
{
public:
    // One time per command, taken from the steady clock so that a change of the system time cannot
    // disturb the pauses measured.
    std::vector<std::chrono::steady_clock::time_point> writes;
    bool failNextRead = false;

    void write(const QByteArray &) override { writes.push_back(std::chrono::steady_clock::now()); }
    QString read(bool, zentrel::AnswerEnd) override
    {
        // The exchange clears the flag as it reads it, so exactly one read fails and the next
        // works again.
        if (std::exchange(failNextRead, false))
            throw zentrel::SerialError("the link dropped");
        // Returns at once, so the times measured contain the pause made by Device and no waiting
        // in the channel.
        return QString();
    }
    void close() override {}
    QString toString() const override { return QStringLiteral("<Timed/>"); }
};

double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

class TestDevice : public QObject
{
    Q_OBJECT

private slots:
    void wireText_data();
    void wireText();
    void pendingWordsGoWithNextCommand();
    void answers_data();
    void answers();
    void unknownFormatGivesRawTextAndWarns();
    void noConnectionLogsBothTexts();
    void noConnectionFailsStrictConversions();
    void logLevel_data();
    void logLevel();
    void nulInALoggedAnswerStaysOnItsLine();
    void textForms();
    void scopeClosesTheChannel();
    void baseConnectionLogsNotImplemented();
    void standardPauseCountsFromTheLastExchange();
};

void TestDevice::wireText_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("voltage") << QStringList{"smu1", "set", "voltage"} << QByteArray("smu1 set voltage 0.5");
    QTest::newRow("one text") << QStringList{} << QByteArray("smartio set value port 2 1");
}

void TestDevice::wireText()
{
    QFETCH(QStringList, selection);
    QFETCH(QByteArray, expected);
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, [](const QByteArray &) { return std::vector<PeerAction>{}; });
    Device device(peer.devicePath());
    // The result can be dropped because the word is remembered in the device itself; the call
    // below then sends all of them with its argument.
    for (const QString &word : selection)
        device[word];
    if (selection.isEmpty())
        device({"smartio set value port 2 1"}, kNoAnswer);
    else
        device({0.5}, kNoAnswer);
    // No answer was awaited, so the bytes may reach the peer a moment after the call has returned.
    QTRY_COMPARE(peer.received(), expected);
    // Sending uses up the selection; words left over would go in front of the next command.
    QVERIFY(device.current_selection().isEmpty());
}

void TestDevice::pendingWordsGoWithNextCommand()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, [](const QByteArray &) { return std::vector<PeerAction>{}; });
    Device device(peer.devicePath());
    // Without a call nothing is sent, and both words stay pending. The next statement adds
    // "enabled" and sends all three with its argument as "smu1 set enabled False".
    device["smu1"]["set"];
    QCOMPARE(device.current_selection(), (QStringList{"smu1", "set"}));
    device["enabled"]({false}, kNoAnswer);
    // Shows how numbers are written: 0.1 + 0.2 keeps the 17 digits needed to read the same double
    // back, 1e-05 has a two-digit exponent, and true becomes True.
    device["smu2"]["set"]["voltage"]({0.1 + 0.2, 1e-05, 3, true}, kNoAnswer);
    QTRY_COMPARE(peer.received(),
                 QByteArray("smu1 set enabled False") + "smu2 set voltage 0.30000000000000004 1e-05 3 True");
}

void TestDevice::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QVariant>("format"); // invalid: absent format
    QTest::addColumn<QString>("expected");

    // With "auto" a bracketed list becomes a matrix and other text loses its line end. The raw
    // rows keep the line feed, even where the answer looks like a matrix.
    QTest::newRow("auto matrix") << QByteArray("[0.5,1.2e-05]\n") << QVariant("auto") << "matrix [0.5, 1.2e-05]";
    QTest::newRow("auto text") << QByteArray("M-250\n") << QVariant("auto") << "text 'M-250'";
    QTest::newRow("absent format is raw") << QByteArray("[1;2]\n") << QVariant() << "text '[1;2]\n'";
    QTest::newRow("none is raw") << QByteArray("[1;2]\n") << QVariant("none") << "text '[1;2]\n'";
    // The number format gives a floating-point value, so "42" is described as 42.0.
    QTest::newRow("number") << QByteArray("42\n") << QVariant("number") << "number 42.0";
    // The NUL is kept, and a description shows it: an error text would end at it.
    QTest::newRow("error flag keeps its NUL")
        << QByteArray("true\0\n", 6) << QVariant("auto") << QString("text 'true\\0'");
}

void TestDevice::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QVariant, format);
    QFETCH(QString, expected);
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, replyAlways(answer));
    Device device(peer.devicePath());
    CallOptions options;
    // An invalid variant in the table becomes an absent format, which is a different input from
    // the text "none" although both give the raw answer.
    options.format = format.isValid() ? std::optional<QString>(format.toString()) : std::nullopt;
    QCOMPARE(device["smu1"]["oneshot"]({0.5}, options).describe(), expected);
    // No repeated check is needed here: the answer has come, so the peer must have received the
    // command.
    QCOMPARE(peer.received(), QByteArray("smu1 oneshot 0.5"));
}

void TestDevice::unknownFormatGivesRawTextAndWarns()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, replyAlways("7\n"));
    Device device(peer.devicePath());
    StderrCapture capture;
    CallOptions options;
    options.format = QStringLiteral("laser");
    // An unknown format is not an error for the caller: the answer comes back raw, with its line
    // feed, and only the log tells of it.
    QCOMPARE(device["product"]["id"]({}, options).text(), QString("7\n"));
    QCOMPARE(capture.text(), QString("WARNING:Zentrel:Formatter not found\n"));
}

void TestDevice::noConnectionLogsBothTexts()
{
    Device device;
    StderrCapture capture;
    QVERIFY(device["smu1"]["measure"]().isNothing());
    QVERIFY(!device.command("serial", true).has_value());
    // The call through selected words logs its failure twice, first with 16 blanks and a closing
    // quote, then with 12 blanks and none. The line for command() has the first form. The spacing
    // is part of what is compared.
    const QString first = "ERROR:Zentrel:Can't send command 'smu1 measure'" + QString(16, ' ') +
                          "because there are no open connections'\n";
    const QString second = "ERROR:Zentrel:Can't send command 'smu1 measure'" + QString(12, ' ') +
                           "because there are no open connections\n";
    const QString third =
        "ERROR:Zentrel:Can't send command 'serial'" + QString(16, ' ') + "because there are no open connections'\n";
    QVERIFY(capture.text().startsWith(first + second + third));
}

void TestDevice::noConnectionFailsStrictConversions()
{
    Device device;
    StderrCapture quiet;
    CallOptions options;
    options.format = QStringLiteral("number");
    // Without a connection there is no answer to turn into a number, so this format throws, while
    // "none" passes the missing answer on as nothing.
    QVERIFY_EXCEPTION_THROWN(device["smu1"]["measurei"]({}, options), zentrel::ValueError);
    options.format = QStringLiteral("none");
    QVERIFY(device["smu1"]["measurei"]({}, options).isNothing());
}

void TestDevice::logLevel_data()
{
    QTest::addColumn<QByteArray>("level");
    QTest::addColumn<bool>("warningShown");
    QTest::addColumn<bool>("debugShown");

    // A null array stands for a variable that is not set. The other rows show that case does not
    // matter and that an unknown level acts like an absent one: warnings are shown, debug lines
    // are not.
    QTest::newRow("absent") << QByteArray() << true << false;
    QTest::newRow("ERROR") << QByteArray("ERROR") << false << false;
    QTest::newRow("Debug") << QByteArray("Debug") << true << true;
    QTest::newRow("info") << QByteArray("info") << true << false;
    QTest::newRow("unknown") << QByteArray("verbose") << true << false;
}

void TestDevice::logLevel()
{
    QFETCH(QByteArray, level);
    QFETCH(bool, warningShown);
    QFETCH(bool, debugShown);
    if (level.isNull())
        qunsetenv("LOG");
    else
        qputenv("LOG", level);
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, replyAlways("1\n"));
    Device device(peer.devicePath());
    StderrCapture capture;
    CallOptions options;
    // An unknown format is a simple way to provoke a warning; the exchange itself supplies the
    // debug lines.
    options.format = QStringLiteral("laser");
    device["smu1"]["measurei"]({}, options);
    // Removed before the comparisons, because a failing one returns at once and would leave the
    // level set for the tests after it.
    qunsetenv("LOG");
    QCOMPARE(capture.text().contains("WARNING:Zentrel:Formatter not found"), warningShown);
    QCOMPARE(capture.text().contains("DEBUG:Zentrel:"), debugShown);
}

void TestDevice::nulInALoggedAnswerStaysOnItsLine()
{
    qputenv("LOG", "debug");
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, replyAlways(QByteArray("true\0\n", 6)));
    Device device(peer.devicePath());
    StderrCapture capture;
    device["smu1"]["get"]({QStringLiteral("error")});
    // The same exchange twice: if the NUL cut a logged line short, its line end would be lost and
    // the next entry would run into it.
    device["smu1"]["get"]({QStringLiteral("error")});
    qunsetenv("LOG");
    const QStringList lines = capture.text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(" -> ").size(), 2);
    // The NUL and the line feed have to appear as the visible characters \0 and \n, so each answer
    // stays on a single line.
    for (const QString &line : lines.filter(" -> "))
        QVERIFY2(line.endsWith(" -> true\\0\\n"), qPrintable(line));
}

void TestDevice::textForms()
{
    ScriptedPeer tcp(ScriptedPeer::Kind::Tcp, replyAlways(""));
    ScriptedPeer pty(ScriptedPeer::Kind::Pty, replyAlways(""));
    QCOMPARE(Device().toString(), QString("<Device connection=None/>"));
    QCOMPARE(Device("127.0.0.1", tcp.port()).toString(),
             QString("<Device connection=<Socket 127.0.0.1:%1 />/>").arg(tcp.port()));
    // With 0 as second argument the text is taken as a device path and opened as a serial port,
    // not as a socket.
    QCOMPARE(Device(pty.devicePath(), 0).toString(),
             QString("<Device connection=<Serial/USB %1 />/>").arg(pty.devicePath()));
}

void TestDevice::scopeClosesTheChannel()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Pty, replyAlways(""));
    {
        Device first(peer.devicePath());
        // The port is held exclusively while the first object lives.
        QVERIFY_EXCEPTION_THROWN(Device second(peer.devicePath()), zentrel::SerialError);
    }
    // This works only if the destructor of the first object has released the port, as the failed
    // second object shows.
    Device again(peer.devicePath());
    again({"product id"}, kNoAnswer);
    QTRY_COMPARE(peer.received(), QByteArray("product id"));
}

void TestDevice::standardPauseCountsFromTheLastExchange()
{
    using Clock = std::chrono::steady_clock;
    constexpr double kPause = 0.3;
    Device device;
    auto owned = std::make_unique<TimedConnection>();
    // The reference is taken before ownership moves to the device. It stays valid because moving
    // the pointer leaves the object where it is.
    TimedConnection &channel = *owned;
    device.add_connection(std::move(owned));
    device.setCommandPause(kPause);

    auto called = Clock::now();
    device.command("first");
    QVERIFY(secondsBetween(called, channel.writes.back()) >= kPause); // nothing before it: the full pause

    // Rests for 350 ms, longer than the 300 ms pause, so the next command has nothing left to wait
    // for and must be written within 200 ms.
    QTest::qSleep(int(kPause * 1000) + 50); // the instrument has rested already
    called = Clock::now();
    device.command("rested");
    QVERIFY(secondsBetween(called, channel.writes.back()) < kPause - 0.1);

    // The pause counts from the exchange's end, a moment before this reading of the clock (more
    // than a moment on a busy machine): a whole pause but for that moment.
    auto ended = Clock::now();
    device.command("straight after");
    QVERIFY(secondsBetween(ended, channel.writes.back()) >= kPause - 0.05);

    channel.failNextRead = true;
    // The error passes through command() to the caller; the write before it has still been
    // recorded.
    QVERIFY_EXCEPTION_THROWN(device.command("dropped"), zentrel::SerialError);
    QTest::qSleep(int(kPause * 1000) + 50);
    called = Clock::now();
    device.command("after a failure"); // the instrument's state is unknown: a full rest
    QVERIFY(secondsBetween(called, channel.writes.back()) >= kPause);

    QTest::qSleep(int(kPause * 1000) + 50);
    called = Clock::now();
    // The 350 ms of rest would more than cover 0.2 s, yet the write must still come at least 0.2 s
    // after the call.
    device.command("own pause", false, 0.2); // any other pause is taken in full
    QVERIFY(secondsBetween(called, channel.writes.back()) >= 0.2);
}

void TestDevice::baseConnectionLogsNotImplemented()
{
    Device device;
    device.add_connection(std::make_unique<BareConnection>());
    StderrCapture capture;
    // The operations of the base class log and return instead of throwing, so the call goes on
    // from the write to the read. The log says "read without wait" because of kNoAnswer.
    device({"serial"}, kNoAnswer);
    // Closed by hand so that the third line is in the log before the comparison; the device itself
    // is destroyed only after it.
    device.close();
    QCOMPARE(capture.text(), QString("ERROR:root:Method not implemented (write)\n"
                                     "ERROR:root:Method not implemented (read without wait)\n"
                                     "ERROR:root:Method not implemented (close)\n"));
}

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
