#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// One measurement's settings: section -> key -> value, both levels kept in insertion order, the
// way a profile file lists them. Values: QString for texts, int for integers and flags, double
// for reals, a QVariantList of ints for the pixel list. Built fresh by a tab on each request; a value copy.
class SettingsRecord
{
public:
    // Sets the value, appending the section and the key where they are new.
    void set(const QString &section, const QString &key, const QVariant &value);
    // For reading long files in linear time: a section the caller knows to be new, and a key the
    // caller knows to be new to the last section.
    void appendSection(const QString &section);
    void appendToLastSection(const QString &key, const QVariant &value);

    bool contains(const QString &section, const QString &key) const;
    // The value, or an invalid QVariant when absent.
    QVariant value(const QString &section, const QString &key) const;

    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // Typed reads for engines and writers; absent or unconvertible values give the fallback.
    int toInt(const QString &section, const QString &key, int fallback = 0) const;
    double toDouble(const QString &section, const QString &key, double fallback = 0.0) const;
    QString toText(const QString &section, const QString &key) const;
    QList<int> toPixelList(const QString &section, const QString &key) const;

    bool operator==(const SettingsRecord &other) const;

private:
    struct Section
    {
        QString name;
        QVector<QPair<QString, QVariant>> entries;
    };
    const Section *find(const QString &section) const;

    QVector<Section> m_sections;
};

Q_DECLARE_METATYPE(SettingsRecord)
