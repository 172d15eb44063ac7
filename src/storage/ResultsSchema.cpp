#include "storage/ResultsSchema.h"

namespace ResultsSchema {

namespace {

// Version 1: runs, their files, sweeps with their figures, diode fits and curves.
const char *const kRuns[] = {
    "CREATE TABLE catalogue_version (version INTEGER NOT NULL)",
    "INSERT INTO catalogue_version (version) VALUES (0)",
    // started and ended: UTC, "2026-12-17T08:05:00Z", which sorts as it reads; the settings file's
    // local text is in settings.
    "CREATE TABLE runs ("
    " id %KEY%,"
    " tab TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " started TEXT NOT NULL,"
    " ended TEXT,"
    " program TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " board TEXT NOT NULL,"
    " label TEXT NOT NULL,"
    " folder TEXT NOT NULL,"
    " settings TEXT NOT NULL,"
    " UNIQUE (host, tab, started))",
    "CREATE TABLE run_files ("
    " run_id BIGINT NOT NULL REFERENCES runs (id),"
    " name TEXT NOT NULL,"
    " UNIQUE (run_id, name))",
    // cycle_index 0 in a J-V run; a lifetime cycle from 1. Figures in the files' units; NULL where
    // a figure is undefined.
    "CREATE TABLE sweeps ("
    " id %KEY%,"
    " run_id BIGINT NOT NULL REFERENCES runs (id),"
    " cycle_index INTEGER NOT NULL,"
    " pixel INTEGER NOT NULL,"
    " reverse_sweep INTEGER NOT NULL,"
    " elapsed DOUBLE PRECISION,"
    " found INTEGER NOT NULL,"
    " pce DOUBLE PRECISION,"
    " ff DOUBLE PRECISION,"
    " jsc DOUBLE PRECISION,"
    " voc DOUBLE PRECISION,"
    " pmax DOUBLE PRECISION,"
    " vmp DOUBLE PRECISION,"
    " jmp DOUBLE PRECISION,"
    " rsh DOUBLE PRECISION,"
    " rs DOUBLE PRECISION,"
    " hysteresis_index DOUBLE PRECISION,"
    " UNIQUE (run_id, cycle_index, pixel, reverse_sweep))",
    "CREATE TABLE diode_fits ("
    " sweep_id BIGINT PRIMARY KEY REFERENCES sweeps (id),"
    " no_fit TEXT,"
    " n DOUBLE PRECISION, n_error DOUBLE PRECISION,"
    " j0 DOUBLE PRECISION, j0_error DOUBLE PRECISION,"
    " rs DOUBLE PRECISION, rs_error DOUBLE PRECISION,"
    " rsh DOUBLE PRECISION, rsh_error DOUBLE PRECISION,"
    " jph DOUBLE PRECISION, jph_error DOUBLE PRECISION,"
    " rms DOUBLE PRECISION,"
    " celsius DOUBLE PRECISION NOT NULL,"
    " measured_temperature INTEGER NOT NULL,"
    " dark INTEGER NOT NULL)",
    // The points as IEEE doubles, little-endian, exactly as measured.
    "CREATE TABLE curves ("
    " sweep_id BIGINT PRIMARY KEY REFERENCES sweeps (id),"
    " points INTEGER NOT NULL,"
    " voltage %BYTES% NOT NULL,"
    " current_density %BYTES% NOT NULL)",
};

// Version 2: the lifetime and stabilised summaries, and the indexes a search by date, label or
// tab needs.
const char *const kSummaries[] = {
    // Times in s since the run began.
    "CREATE TABLE crossings ("
    " run_id BIGINT NOT NULL REFERENCES runs (id),"
    " pixel INTEGER NOT NULL,"
    " reverse_sweep INTEGER NOT NULL,"
    " t80_reference DOUBLE PRECISION,"
    " t80 DOUBLE PRECISION,"
    " ts80_reference DOUBLE PRECISION,"
    " ts80 DOUBLE PRECISION,"
    " left_out INTEGER NOT NULL,"
    " UNIQUE (run_id, pixel, reverse_sweep))",
    "CREATE TABLE stabilised ("
    " run_id BIGINT NOT NULL REFERENCES runs (id),"
    " pixel INTEGER NOT NULL,"
    " readings BIGINT NOT NULL,"
    " file TEXT NOT NULL,"
    " pce DOUBLE PRECISION,"
    " power DOUBLE PRECISION,"
    " voltage DOUBLE PRECISION,"
    " averaged_over DOUBLE PRECISION,"
    " stabilised INTEGER,"
    " tracking_efficiency DOUBLE PRECISION,"
    " drift DOUBLE PRECISION,"
    " spread DOUBLE PRECISION,"
    " UNIQUE (run_id, pixel))",
    "CREATE INDEX runs_by_start ON runs (started)",
    "CREATE INDEX runs_by_label ON runs (label)",
    "CREATE INDEX runs_by_tab ON runs (tab, started)",
};

// Version 3: the label in lower case, which a search by label text reads (a case-blind LIKE, or a
// server's ILIKE, would lower every row's label at each search).
const char *const kLabelSearch[] = {
    "ALTER TABLE runs ADD COLUMN label_lower TEXT",
    "UPDATE runs SET label_lower = LOWER(label)",
};

// Version 4: a run is keyed by its id, and has the pixel area, illumination and scan rate its
// settings file gives as columns of their own; a lifetime sweep its tracked hold, a run its light
// and temperature readings. SQLite cannot drop a constraint, so its runs table is
// made anew (the catalogue turns its foreign keys off for the step); the ids and those figures are
// filled in between.
const char *const kRunIdsSQLite[] = {
    "CREATE TABLE runs_v4 ("
    " id %KEY%,"
    " uuid TEXT NOT NULL UNIQUE,"
    " tab TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " started TEXT NOT NULL,"
    " ended TEXT,"
    " program TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " board TEXT NOT NULL,"
    " label TEXT NOT NULL,"
    " label_lower TEXT,"
    " folder TEXT NOT NULL,"
    " settings TEXT NOT NULL,"
    " pixel_area DOUBLE PRECISION,"
    " illumination DOUBLE PRECISION,"
    " scan_rate DOUBLE PRECISION)",
    "INSERT INTO runs_v4 (id, uuid, tab, host, started, ended, program, address, board, label, label_lower, folder,"
    " settings) SELECT id, 'unnamed ' || id, tab, host, started, ended, program, address, board, label, label_lower,"
    " folder, settings FROM runs",
    "DROP TABLE runs",
    "ALTER TABLE runs_v4 RENAME TO runs",
    "CREATE INDEX runs_by_start ON runs (started)",
    "CREATE INDEX runs_by_label ON runs (label)",
    "CREATE INDEX runs_by_tab ON runs (tab, started)",
};
const char *const kRunIdsPostgreSQL[] = {
    "ALTER TABLE runs DROP CONSTRAINT runs_host_tab_started_key",
    "ALTER TABLE runs ADD COLUMN uuid TEXT",
    "ALTER TABLE runs ADD COLUMN pixel_area DOUBLE PRECISION",
    "ALTER TABLE runs ADD COLUMN illumination DOUBLE PRECISION",
    "ALTER TABLE runs ADD COLUMN scan_rate DOUBLE PRECISION",
};
// And for both: a lifetime sweep's tracked hold, and a run's light and temperature readings in its
// light file's order (elapsed: a lifetime cycle's, s since the run began).
const char *const kRunContent[] = {
    "ALTER TABLE sweeps ADD COLUMN hold_voltage DOUBLE PRECISION",
    "ALTER TABLE sweeps ADD COLUMN hold_power DOUBLE PRECISION",
    "ALTER TABLE sweeps ADD COLUMN hold_least DOUBLE PRECISION",
    "ALTER TABLE sweeps ADD COLUMN hold_greatest DOUBLE PRECISION",
    "CREATE TABLE readouts ("
    " run_id BIGINT NOT NULL REFERENCES runs (id),"
    " position INTEGER NOT NULL,"
    " elapsed DOUBLE PRECISION,"
    " photodiode DOUBLE PRECISION,"
    " temperature DOUBLE PRECISION,"
    " UNIQUE (run_id, position))",
};
const char *const kRunIdsPostgreSQLDone[] = {
    "ALTER TABLE runs ALTER COLUMN uuid SET NOT NULL",
    "CREATE UNIQUE INDEX runs_by_uuid ON runs (uuid)",
};

// Version 5: what a diode fit says in place of a resistance the curve does not fix, and how many
// points it left out as outlying.
const char *const kFitBounds[] = {
    "ALTER TABLE diode_fits ADD COLUMN rs_at_most DOUBLE PRECISION",
    "ALTER TABLE diode_fits ADD COLUMN rsh_at_least DOUBLE PRECISION",
    "ALTER TABLE diode_fits ADD COLUMN outliers INTEGER",
};

// Version 6: each run's devices' first figures packed in one value (DeviceFigures), which the
// Results tab reads in place of a row a sweep; the catalogue packs those of the runs it holds.
const char *const kPackedDevices[] = {
    "CREATE TABLE run_devices ("
    " run_id BIGINT PRIMARY KEY REFERENCES runs (id),"
    " devices INTEGER NOT NULL,"
    " figures %BYTES% NOT NULL)",
};

template<std::size_t N>
QStringList statements(const char *const (&texts)[N], Dialect dialect)
{
    QStringList list;
    for (const char *text : texts) {
        QString statement = QString::fromLatin1(text);
        statement.replace(QStringLiteral("%KEY%"), dialect == Dialect::SQLite
                                                       ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                       : QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY "
                                                                        "PRIMARY KEY"));
        statement.replace(QStringLiteral("%BYTES%"),
                          dialect == Dialect::SQLite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"));
        list << statement;
    }
    return list;
}

} // namespace

QStringList step(int version, Dialect dialect)
{
    switch (version) {
    case 1: return statements(kRuns, dialect);
    case 2: return statements(kSummaries, dialect);
    case 3: return statements(kLabelSearch, dialect);
    case 4:
        return (dialect == Dialect::SQLite ? statements(kRunIdsSQLite, dialect)
                                           : statements(kRunIdsPostgreSQL, dialect)) +
               statements(kRunContent, dialect);
    case 5: return statements(kFitBounds, dialect);
    case 6: return statements(kPackedDevices, dialect);
    default: return {};
    }
}

QStringList stepDone(int version, Dialect dialect)
{
    if (version == kRunIds && dialect == Dialect::PostgreSQL)
        return statements(kRunIdsPostgreSQLDone, dialect);
    return {};
}

} // namespace ResultsSchema
