/*
 * Packs figure rows into one block of fixed-size records and reads them back, field by field in
 * the same order. put and take move a shared pointer along the bytes, so the order of calls is the
 * layout, and a change in pack needs the same change in unpack. Undefined fields travel as -1 or
 * not a number.
 */
#include "storage/DeviceFigures.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace DeviceFigures {

namespace {

constexpr int kIntegers = 4 * 4 + 8; // cycle, pixel, reverse, stabilised; readings

// 24 bytes of integers and 8 a value: 9 values take 96 bytes.
int recordSize(int values) { return kIntegers + 8 * values; }

template<typename T>
void put(char *&at, T value)
{
    qToLittleEndian(value, at);
    at += sizeof(T);
}

template<typename T>
T take(const char *&at)
{
    const T value = qFromLittleEndian<T>(at);
    at += sizeof(T);
    return value;
}

void putNumber(char *&at, double value)
{
    // The bits are copied into an integer so that put can order their bytes.
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put(at, bits);
}

double takeNumber(const char *&at)
{
    const quint64 bits = take<quint64>(at);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

QByteArray pack(const QVector<ResultsCatalogue::FigureRow> &rows)
{
    if (rows.isEmpty())
        return QByteArray(0, Qt::Uninitialized); // empty, not null: the column takes no undefined value
    // The buffer is sized from the first row, so each row must hold as many values.
    const int values = int(rows.first().values.size());
    QByteArray bytes(int(rows.size()) * recordSize(values), Qt::Uninitialized);
    char *at = bytes.data();
    for (const ResultsCatalogue::FigureRow &row : rows) {
        put<qint32>(at, row.cycle);
        put<qint32>(at, row.id.pixel);
        put<qint32>(at, row.id.reverse ? 1 : 0);
        put<qint32>(at, row.stabilised ? qint32(*row.stabilised) : -1);
        put<qint64>(at, row.readings.value_or(-1));
        for (const std::optional<double> &value : row.values)
            putNumber(at, value.value_or(std::nan("")));
    }
    return bytes;
}

std::optional<QVector<ResultsCatalogue::FigureRow>> unpack(const QByteArray &bytes, int devices, int values,
                                                           const ResultsCatalogue::RunRow &run)
{
    // This check comes before reading, as take doesn't test for the end. The product is taken in
    // 64 bits so that a large count can't wrap and match. No devices and no bytes give an empty
    // list, not nothing.
    if (devices < 0 || qint64(bytes.size()) != qint64(devices) * recordSize(values))
        return std::nullopt;
    QVector<ResultsCatalogue::FigureRow> rows(devices);
    const char *at = bytes.constData();
    for (ResultsCatalogue::FigureRow &row : rows) {
        row.run = run;
        row.cycle = take<qint32>(at);
        row.id.pixel = take<qint32>(at);
        row.id.reverse = take<qint32>(at) != 0;
        const qint32 stabilised = take<qint32>(at);
        row.stabilised = stabilised < 0 ? std::nullopt : std::optional<bool>(stabilised != 0);
        const qint64 readings = take<qint64>(at);
        row.readings = readings < 0 ? std::nullopt : std::optional<qint64>(readings);
        row.values.resize(values);
        for (std::optional<double> &value : row.values) {
            const double number = takeNumber(at);
            value = std::isnan(number) ? std::nullopt : std::optional<double>(number);
        }
    }
    return rows;
}

} // namespace DeviceFigures
