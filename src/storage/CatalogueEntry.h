#pragma once

#include "core/Records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// One write to the results catalogue: the run it belongs to and what it brings of it. A J-V or
// stabilised run comes whole in one entry; a lifetime run in one at its start, one a cycle and one at
// its end. Everything is keyed (a run by its id; a sweep by run, cycle, pixel and direction), so an
// entry written twice adds nothing: the later one only fills in what was missing (the run's end, its
// files, the T80 summary as it stands).
struct CatalogueEntry
{
    struct Run
    {
        QString tab; // "jv", "lifetime", "stabilised"
        QString host;
        QDateTime started; // to the second, as the settings file gives it
        std::optional<QDateTime> ended;
        QString program;
        QString address; // the instrument's
        QString board;   // the switch board's label
        QString label;
        QString folder;
        QString settings; // the text of the run's settings file
        QStringList files;
        QString id; // RunId: what the catalogue knows the run by
        // What a lab searches by, as its settings file says them; undefined where it does not.
        std::optional<double> pixel_area;   // cm2
        std::optional<double> illumination; // mW/cm2
        std::optional<double> scan_rate;    // V/s: a sweep's step over its settle time

        // Fills the searched figures in from the settings file's text.
        void describeFromSettings();
    };

    // A lifetime pixel's tracked hold before a sweep: its mean voltage (V) and its mean, least and
    // greatest power (W/cm2).
    struct Hold
    {
        double voltage = 0;
        double power = 0;
        double least = 0;
        double greatest = 0;
    };

    struct Sweep
    {
        int cycle = 0; // a lifetime cycle, from 1; 0 in a J-V run
        SweepId id;
        std::optional<double> elapsed; // s since the run began (lifetime)
        bool found = true;             // false: its figures could not be found (left out)
        std::optional<MetricRecord> figures;
        std::optional<double> hysteresis_index;
        std::optional<DiodeFitRecord> fit;
        std::optional<Hold> hold;
        QVector<double> voltage; // the curve, V; empty where its points stay in files only
        QVector<double> current_density;
    };

    // A lifetime sweep's T80 and TS80 (s since the run began) and the PCE (%) each falls from.
    struct Crossings
    {
        SweepId id;
        std::optional<double> t80_reference;
        std::optional<double> t80;
        std::optional<double> ts80_reference;
        std::optional<double> ts80;
        int left_out = 0;
    };

    // A stabilised pixel: its series' length and file, and the figures of its last minutes.
    struct Stabilised
    {
        int pixel = 0;
        qint64 readings = 0;
        QString file;
        std::optional<double> pce;           // %
        std::optional<double> power;         // W/cm2
        std::optional<double> voltage;       // V
        std::optional<double> averaged_over; // s
        std::optional<bool> stabilised;
        std::optional<double> tracking_efficiency; // %
        std::optional<double> drift;               // %/min
        std::optional<double> spread;              // W/cm2
    };

    // A light and temperature reading, in the order of the run's light file: a lifetime run's one
    // a cycle (with its time, s since the run began), a J-V or stabilised run's readout.
    struct Readout
    {
        int position = 0; // from 0
        std::optional<double> elapsed;
        std::optional<double> photodiode;  // A
        std::optional<double> temperature; // degrees C
    };

    Run run;
    QVector<Sweep> sweeps;
    QVector<Crossings> crossings;
    QVector<Stabilised> stabilised;
    QVector<Readout> readouts;

    // The entry as bytes that keep every value exactly, and back; fromBytes throws
    // std::runtime_error for bytes it did not make (damaged, or of another format). Bytes of the
    // first format, which kept no id, get the id their run's files give it (derivedId).
    QByteArray toBytes() const;
    static CatalogueEntry fromBytes(const QByteArray &bytes);
    // The id of a run recorded before runs had ids: by its settings file among files when there is
    // one, else by the key earlier catalogues gave it.
    static QString derivedId(const Run &run);
    // The readouts of a J-V or stabilised run's light and temperature readings, pairwise; a
    // temperature that is not a number was no reading.
    static QVector<Readout> readoutsOf(const ReadoutRecord &record);
};
