#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// Instrument addresses (serial port names or IPv4 addresses) with their board labels ("M12"), in
// the order they were found; each address once.
class DeviceAddressMap
{
public:
    // Adds the address at the end, or relabels it where it already stands.
    void insert(const QString &address, const QString &label);

    bool contains(const QString &address) const;
    QString label(const QString &address) const;
    QStringList addresses() const;
    int size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    bool operator==(const DeviceAddressMap &other) const { return m_entries == other.m_entries; }

private:
    QVector<QPair<QString, QString>> m_entries;
};
