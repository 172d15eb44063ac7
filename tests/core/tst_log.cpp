/*
 * Checks what the log writes to standard error, which StderrCapture collects. One test sets the
 * LOG variable and sends a message at each of four levels; the other routes Qt's own messages into
 * the log and reads them back in the same line form.
 */
#include "StderrCapture.h"

#include "core/Log.h"

#include <QLoggingCategory>
#include <QtTest>

namespace {

Q_LOGGING_CATEGORY(lcBoard, "Board")

} // namespace

// The one log: its line form, its one switch, and Qt's messages taken into it.
class TestLog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each row, so a level set by one row does not reach the next.
    void cleanup() { qunsetenv("LOG"); }
    void theSwitchSetsTheLevel_data();
    void theSwitchSetsTheLevel();
    void qtMessagesGoThroughTheLog();
};

void TestLog::theSwitchSetsTheLevel_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("written");

    const QString all = "DEBUG:root:d\nINFO:root:i\nWARNING:root:w\nERROR:root:e\n";
    // A null QByteArray stands for a variable that is not set.
    QTest::newRow("absent: warn") << QByteArray() << "WARNING:root:w\nERROR:root:e\n";
    QTest::newRow("debug") << QByteArray("debug") << all;
    QTest::newRow("any case") << QByteArray("INFO") << "INFO:root:i\nWARNING:root:w\nERROR:root:e\n";
    QTest::newRow("error") << QByteArray("error") << "ERROR:root:e\n";
    QTest::newRow("unknown: warn") << QByteArray("loud") << "WARNING:root:w\nERROR:root:e\n";
}

void TestLog::theSwitchSetsTheLevel()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, written);
    // The rows differ within one process, so the level has to follow the variable as it is now and
    // not as it was at program start.
    if (!setting.isNull())
        qputenv("LOG", setting);
    StderrCapture capture;
    rootLog().debug("d");
    rootLog().info("i");
    rootLog().warning("w");
    rootLog().error("e");
    QCOMPARE(capture.text(), written);
}

void TestLog::qtMessagesGoThroughTheLog()
{
    // Takes out Qt Test's own message handler and keeps it, to be put back below.
    const QtMessageHandler testsOwn = qInstallMessageHandler(nullptr);
    Log::takeQtMessages();
    StderrCapture capture;
    qWarning("a plain warning");
    // The category's name takes the place of "root" in the line; messages without a category stay
    // under root.
    qCWarning(lcBoard) << "the board answered" << 3;
    qCritical("no instrument");
    qDebug("not shown at warn");
    const QString text = capture.text();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the test's handler out.
    qInstallMessageHandler(testsOwn);
    QCOMPARE(text, QString("WARNING:root:a plain warning\nWARNING:Board:the board answered 3\n"
                           "ERROR:root:no instrument\n"));
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
