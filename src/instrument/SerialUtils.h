#pragma once

#include <QStringList>

namespace zentrel {

// The names this platform gives its serial ports, in listing order: COM1..COM256 on Windows,
// /dev/tty.usb* on macOS, /dev/tty<letter or digit>... on Linux but the virtual consoles
// (/dev/tty followed by digits only, where a probe would write onto the system console).
// Throws std::runtime_error "Unsupported platform" elsewhere.
QStringList serialPortCandidates();

// The candidates that can be opened now, in candidate order.
QStringList serial_ports();
QStringList serial_ports(const QStringList &candidates);

} // namespace zentrel
