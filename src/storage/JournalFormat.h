#pragma once

#include "core/SettingsRecord.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// The run journal's text, shared by its writer and its reader. UTF-8 lines ending in LF, fields
// separated by tabs; texts escape \\, tab, LF and CR; numbers are the shortest digits that read
// back as the same double. From format 2 on every line ends in one more field, the CRC-32 of the
// line before it as eight lower-case hexadecimal digits, so a damaged line is never taken for
// what was written; format 1 has none. From format 3 on the checksum is of the line's number (from
// 1, in decimal), a tab and the line, so a line duplicated, dropped or moved fails its checksum
// like a damaged one.
//
//   Photrel run journal <TAB> 3               the format and its version
//   program <TAB> 1.7.0.0                     the version of the program that wrote it
//   tab <TAB> Characterisation                the tab whose run it is
//   started <TAB> 2026-12-16T14:02:11.123+01:00
//   run <TAB> 0f0c3e5a-...                    the run's id (from format 3 on)
//   board <TAB> M1                            the switch board's label the run's stamp names, empty
//                                             when none (from format 4 on)
//   setting <TAB> SECTION <TAB> key <TAB> d <TAB> 0.5    the run's settings, one a line, typed:
//                                             i integer, d real, t text, l pixel list ("1,3")
//   readings                                  the header ends here
//   light <TAB> pd,pd <TAB> temp,temp          a light and temperature readout
//   series <TAB> 3 Reverse                    a sweep (pixel text) or a held pixel begins
//   r <TAB> v <TAB> j                         a J-V reading; stabilised: r <TAB> t <TAB> v <TAB> j
//   figures <TAB> 3 Reverse <TAB> pce <TAB> ff <TAB> jsc <TAB> voc <TAB> p_max <TAB> p_max_v
//           <TAB> p_max_j <TAB> shunt <TAB> series    a finished sweep's figures
namespace JournalFormat {

constexpr int kFormatVersion = 4;
constexpr int kFirstCheckedVersion = 2;  // the first format whose lines carry their checksum
constexpr int kFirstNumberedVersion = 3; // the first whose checksums cover the line's number
extern const QByteArray kMagic;          // "Photrel run journal"
extern const QByteArray kProgram;        // "program"
extern const QByteArray kTab;            // "tab"
extern const QByteArray kStarted;        // "started"
extern const QByteArray kRun;            // "run"
extern const QByteArray kBoard;          // "board"
extern const QByteArray kSetting;        // "setting"
extern const QByteArray kReadings;       // "readings"
extern const QByteArray kLight;          // "light"
extern const QByteArray kSeries;         // "series"
extern const QByteArray kReading;        // "r"
extern const QByteArray kFigures;        // "figures"

// A journal that cannot be made, written or read; the text says why.
class JournalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Appends the line, its checksum as the journal's line number (the next after lines, which it
// counts) and its line end to text.
void appendLine(QByteArray &text, const QByteArray &line, qint64 &lines);
// The line without its checksum field, or nothing when the checksum does not match: of the line as
// line number, or of the line alone when number is 0 (format 2).
std::optional<QByteArray> checkedLine(const QByteArray &line, qint64 number);

void appendNumber(QByteArray &line, double value);
void appendText(QByteArray &line, const QString &text);
// The setting's line, without its line end.
QByteArray settingLine(const QString &section, const QString &key, const QVariant &value);

// The number a whole field holds, or nothing.
std::optional<double> number(const QByteArray &field);
// The text of an escaped field, or nothing when an escape is broken.
std::optional<QString> text(const QByteArray &field);
// Reads a setting line's fields (after "setting") into settings; false when they are not one.
bool readSetting(const QList<QByteArray> &fields, SettingsRecord &settings);

} // namespace JournalFormat
