#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <optional>

// One sweep of a run: its pixel and its direction. Its text ("3", "3 Reverse") is what files,
// journals and curve names show; a held pixel is its forward sweep.
struct SweepId
{
    int pixel = 0;
    bool reverse = false;

    QString text() const;
    // The sweep of a text that text() made; nothing for any other text.
    static std::optional<SweepId> parse(const QString &text);
    // Each pixel's forward sweep, followed by its reverse one when withReverse.
    static QVector<SweepId> ofPixels(const QList<int> &pixels, bool withReverse);

    bool operator==(const SweepId &other) const { return pixel == other.pixel && reverse == other.reverse; }
    bool operator!=(const SweepId &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(SweepId)
