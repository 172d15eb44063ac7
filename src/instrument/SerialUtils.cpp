/*
 * Finds usable serial ports in two steps: serialPortCandidates() lists names by platform, and
 * serial_ports() keeps those that open.
 */
#include "instrument/SerialUtils.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPort>

#include <stdexcept>

namespace zentrel {

QStringList serialPortCandidates()
{
    QStringList candidates;
#if defined(Q_OS_WIN)
    for (int i = 1; i <= 256; ++i)
        candidates << QStringLiteral("COM%1").arg(i);
#elif defined(Q_OS_MACOS)
    for (const QString &name :
         QDir(QStringLiteral("/dev")).entryList({QStringLiteral("tty.usb*")}, QDir::System, QDir::Unsorted))
        candidates << QStringLiteral("/dev/") + name;
#elif defined(Q_OS_LINUX)
    static const QRegularExpression ttyName(QStringLiteral(R"(\Atty[A-Za-z0-9])"));
    // ttyS0 and ttyUSB0 get through both tests; tty1 is dropped as a console, and plain tty
    // already fails ttyName for want of a further character.
    static const QRegularExpression console(QStringLiteral(R"(\Atty\d+\z)"));
    // Device nodes are not regular files, so the listing needs QDir::System.
    for (const QString &name :
         QDir(QStringLiteral("/dev")).entryList({QStringLiteral("tty*")}, QDir::System, QDir::Unsorted)) {
        if (ttyName.match(name).hasMatch() && !console.match(name).hasMatch())
            candidates << QStringLiteral("/dev/") + name;
    }
#else
    throw std::runtime_error("Unsupported platform");
#endif
    return candidates;
}

QStringList serial_ports() { return serial_ports(serialPortCandidates()); }

QStringList serial_ports(const QStringList &candidates)
{
    QStringList openable;
    for (const QString &name : candidates) {
        // Opening is the test: a port that is absent, held by another program or barred by
        // permissions is left out without an error.
        QSerialPort port(name);
        if (port.open(QIODevice::ReadWrite)) {
            port.close();
            openable << name;
        }
    }
    return openable;
}

} // namespace zentrel
