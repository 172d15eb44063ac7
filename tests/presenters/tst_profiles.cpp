/*
 * Exercises settings profiles on real files: writing, parsing, listing, loading, saving and
 * deleting them. A test lays files down through ProfileStore or as raw bytes, then calls the store
 * directly or drives ProfileFlows with a recording view and scripted dialogs. Results are read
 * from the bytes on disk, from the record the view holds and from the texts it was given. The
 * tests share one piece of process-wide state, LOCALAPPDATA, which is pointed at a fresh directory
 * before each test and must be set before the store is used.
 */
#include "FileBytes.h"
#include "SmallFileSystem.h"

#include "core/ProfileValues.h"
#include "core/SettingsTable.h"
#include "presenters/ProfileFlows.h"
#include "storage/ProfileStore.h"

#include <QTemporaryDir>
#include <QtTest>

// Lets the tab travel as a test data column: addColumn and QFETCH need the type known to the
// meta-type system. It has to stand outside the unnamed namespace and ahead of its first use as a
// column.
Q_DECLARE_METATYPE(SettingsTable::Tab)

namespace {

// Calls to the store and the flows take this relative path. On disk it lies below LOCALAPPDATA and
// one further folder, so tests that look at the files spell out the longer path.
const QString kJVFolder = "Photrel Legacy/Characterisation";

// A tab view without widgets: panels are the record it holds; loading applies values key by key
// in record order through the profile value readers, and stops at the first it cannot read.
class FakeView : public ProfileView
{
public:
    // The starting values serve as markers: start_v is -1.0 and i_range is 0, and tests of refused
    // profiles look for them to see that nothing was written over.
    SettingsRecord panels = SettingsTable::initialRecord(SettingsTable::Tab::JV, "COM3", "/home/operator");
    // Keys in the order they were taken over. Still empty after a load means that not even the
    // first value reached the panels.
    QStringList applied;
    QStringList profiles;
    QString selected;
    // Counts the calls of setProfiles, so that a single listing can be told from a repeated one
    // with the same content.
    int listings = 0;
    QStringList messages;
    QStringList errors;

    SettingsRecord getSettings() override { return panels; }
    // Walks the keys of the record held here, not those of the parsed one, so surplus keys in a
    // profile go unnoticed at this point. An exception halfway leaves the earlier keys applied:
    // this view gives no all-or-nothing guarantee, and the tests that expect one therefore prove
    // that the flows check the profile before they call it.
    void setSettings(const SettingsRecord &parsed) override
    {
        for (const QString &section : panels.sections()) {
            for (const QString &key : panels.keys(section)) {
                // The address stays as the panels have it and does not show up in the list of
                // applied keys.
                if (key == "address")
                    continue;
                const QVariant value = ProfileValues::value(parsed, section, key);
                // Called for its exception alone, the count is dropped. It comes before the key is
                // recorded, so a text that is not a list is neither listed as applied nor stored.
                if (key == "pixel_list")
                    ProfileValues::pixelCount(value.toString());
                applied << key;
                panels.set(section, key, value);
            }
        }
    }
    void setProfiles(const QStringList &list, const QString &name) override
    {
        profiles = list;
        selected = name;
        ++listings;
    }
    void printMessage(const QString &text) override { messages << text; }
    void printError(const QString &text) override { errors << text; }
    // Warnings join the errors, so a test that expects no errors rules out warnings too.
    void printWarning(const QString &text) override { errors << text; }
};

// Answers the profile questions from a script.
class ScriptedDialogs : public OperatorDialogs
{
public:
    // No value plays the operator cancelling the prompt, which differs from an empty string, a
    // name confirmed without typing anything.
    std::optional<QString> name;
    // Unless a test says otherwise, overwriting is refused and deleting is agreed to.
    bool overwrite = false;
    bool remove = true;
    // Texts of prompts and questions in the order they came up. One save can add two entries, the
    // name prompt and then the overwrite question, hence first() and last() in the tests.
    QStringList asked;

    std::optional<QString> askProfileName(const QString &prompt) override
    {
        asked << prompt;
        return name;
    }
    bool confirmOverwrite(const QString &text) override
    {
        asked << text;
        return overwrite;
    }
    bool confirmDelete(const QString &text) override
    {
        asked << text;
        return remove;
    }
    bool confirmDiscard(const QString &text) override
    {
        asked << text;
        return false;
    }
    bool confirmStop(const QString &text) override
    {
        asked << text;
        return false;
    }
    QString chooseDirectory(const QString &) override { return QString(); }
};

// Goes round the store, so that a test can lay down profiles the store itself would not write.
// Missing parent folders are made first, because the temporary directory starts empty. The file is
// opened without text mode, which keeps line ends as they are passed in on every platform.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

} // namespace

class TestProfiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void initialJVProfileText();
    void roundTripKeepsEveryValue();
    void keysAreReadWithoutRegardToCase();
    void notIniIsAnError();
    void firstStartWritesLastUsed();
    void listingSkipsOtherFilesAndSortsWithoutCase();
    void textsReadBackTheSame_data();
    void textsReadBackTheSame();
    void nonDecimalRealsAreRefused_data();
    void nonDecimalRealsAreRefused();
    void manySectionsParse();
    void fullDiskKeepsTheOldProfile();
    void unwritableFolderListsNothingOnce();
    void aProfileIsAppliedWholeOrNotAtAll();
    void profilesAreReadStrictly_data();
    void profilesAreReadStrictly();
    void missingProfileRelists();
    void savingAsksBeforeOverwriting();
    void nameProblemsAreMessages_data();
    void nameProblemsAreMessages();
    void deletingTheOnlyProfileWritesLastUsedAgain();
    void pixelCounts_data();
    void pixelCounts();

private:
    // Owns the directory for the length of one test; putting a new one in its place deletes the
    // old one with its files.
    std::unique_ptr<QTemporaryDir> m_appData;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// files of another. It also undoes the redirection of LOCALAPPDATA by the tests that point it at a
// small disk or at a plain file.
void TestProfiles::init()
{
    m_appData = std::make_unique<QTemporaryDir>();
    qputenv("LOCALAPPDATA", m_appData->path().toUtf8());
}

// Pins the file format byte by byte: the order of sections and keys, reals with a decimal even
// when whole (100.0), lists with a blank after the comma, single backslashes in the directory, and
// a blank line after each section, the last one included.
void TestProfiles::initialJVProfileText()
{
    const SettingsRecord record = SettingsTable::initialRecord(SettingsTable::Tab::JV, "COM3", "C:\\Users\\operator");
    ProfileStore::writeConfigFile(kJVFolder, "Last Used", record);
    const QString path = m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/Last Used.ini");
    QCOMPARE(fileBytes(path), QByteArray("[SYSTEM]\n"
                                         "address = COM3\n"
                                         "smu_no = 0\n"
                                         "i_range = 0\n"
                                         "osr = 5\n"
                                         "\n"
                                         "[JV]\n"
                                         "start_v = -1.0\n"
                                         "end_v = 1.0\n"
                                         "inc_v = 0.1\n"
                                         "settle_time = 0.0\n"
                                         "illumination = 100.0\n"
                                         "hysteresis = 0\n"
                                         "\n"
                                         "[DEVICE]\n"
                                         "switching = 0\n"
                                         "pixel_list = [1, 2, 3, 4]\n"
                                         "pixel_area = 1.0\n"
                                         "inverted = 0\n"
                                         "\n"
                                         "[SAVE]\n"
                                         "auto_save = 1\n"
                                         "directory = C:\\Users\\operator\n"
                                         "device = Device 1\n"
                                         "\n"));
}

// Uses values that a careless writer or reader would change: percent signs, which some INI
// dialects treat as placeholders, an empty address, a small step and an empty list.
void TestProfiles::roundTripKeepsEveryValue()
{
    SettingsRecord record = SettingsTable::initialRecord(SettingsTable::Tab::Lifetime, "", "/data/50% runs");
    record.set("SAVE", "device", "Cell %d 100%");
    record.set("JV", "inc_v", 0.0001);
    record.set("DEVICE", "pixel_list", QVariantList{});
    ProfileStore::writeConfigFile(kJVFolder, "p", record);
    const SettingsRecord parsed = ProfileStore::readConfigFile(kJVFolder, "p");
    QCOMPARE(parsed.sections(), record.sections());
    QCOMPARE(parsed.toText("SYSTEM", "address"), QString(""));
    QCOMPARE(parsed.toText("SAVE", "device"), QString("Cell %d 100%"));
    QCOMPARE(parsed.toText("SAVE", "directory"), QString("/data/50% runs"));
    QCOMPARE(parsed.toText("JV", "inc_v"), QString("0.0001"));
    // Compared as text, so that the spelling counts as well as the number: 24.0 must not come back
    // as 24.
    QCOMPARE(parsed.toText("LIFETIME", "duration"), QString("24.0"));
    QCOMPARE(parsed.toText("DEVICE", "pixel_list"), QString("[]"));
}

// SMU_No and Osr are found under their lower-case names. The equals sign needs no blanks around
// it, and blanks around a value are dropped, so "  50%  " reads as "50%".
void TestProfiles::keysAreReadWithoutRegardToCase()
{
    const SettingsRecord parsed =
        ProfileStore::parseConfigText("[SYSTEM]\nSMU_No = 1\nOsr=7\n\n[SAVE]\ndevice =  50%  \n");
    QCOMPARE(parsed.toText("SYSTEM", "smu_no"), QString("1"));
    QCOMPARE(parsed.toText("SYSTEM", "osr"), QString("7"));
    QCOMPARE(parsed.toText("SAVE", "device"), QString("50%"));
}

// Four ways to break the format, all answered with FileError: a key before any section, a line
// without a separator, a key given twice in one section, and a section given twice. The repeated
// ones are errors too, rather than the last one winning.
void TestProfiles::notIniIsAnError()
{
    for (const QByteArray &text : {QByteArray("address = COM3\n"), QByteArray("[SYSTEM]\njust words\n"),
                                   QByteArray("[SYSTEM]\nosr = 1\nosr = 2\n"), QByteArray("[A]\n[A]\n")})
        QVERIFY_EXCEPTION_THROWN(ProfileStore::parseConfigText(text), FileError);
}

// With no profile on disk, looking for profiles writes the view's current record as "Last Used",
// then lists and selects it. The file must match what configText makes of the panels.
void TestProfiles::firstStartWritesLastUsed()
{
    FakeView view;
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.findSettingsProfiles();
    QCOMPARE(view.profiles, QStringList{"Last Used"});
    QCOMPARE(view.selected, QString("Last Used"));
    QCOMPARE(fileBytes(m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/Last Used.ini")),
             ProfileStore::configText(view.panels));
}

// Only names ending in lower-case ".ini" count, so "A.INI" and "gamma.ini.bak" drop out. Sorting
// by character code would put "beta" after "Last Used"; ignoring case puts it before.
void TestProfiles::listingSkipsOtherFilesAndSortsWithoutCase()
{
    const QString folder = m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/");
    for (const char *name :
         {"beta.ini", "Alpha.ini", "notes.txt", "A.INI", "gamma.ini.bak", "Last Used.ini", ".hidden.ini"})
        writeText(folder + name, "[SYSTEM]\n");
    QCOMPARE(
        ProfileStore::getConfigList(kJVFolder),
        (std::optional<QStringList>{{".hidden", "Alpha", "beta", "Last Used"}})); // a leading point saves and lists
    // A folder that does not exist gives no value at all, which callers can tell apart from a list
    // without entries.
    QCOMPARE(ProfileStore::getConfigList("Photrel Legacy/Nowhere"), std::optional<QStringList>());
}

// A text is stored bare unless it would then read back differently: with blanks at either end, a
// line end inside, or quotes wrapped around it. Those are put in quotes, with line ends, quotes
// and backslashes escaped.
void TestProfiles::textsReadBackTheSame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("plain, stored as it stands") << "C:\\Users\\operator" << QByteArray("C:\\Users\\operator");
    QTest::newRow("leading blank") << " /data" << QByteArray("\" /data\"");
    QTest::newRow("trailing blanks") << "Device 1  " << QByteArray("\"Device 1  \"");
    QTest::newRow("line end") << "/data/two\nlines" << QByteArray("\"/data/two\\nlines\"");
    QTest::newRow("wrapped in quotes") << "\"x\"" << QByteArray("\"\\\"x\\\"\"");
    // The leading blank forces quotes, and then both inner characters need escaping: the backslash
    // becomes two, the quote becomes backslash and quote, which makes three backslashes before the
    // stored quote.
    QTest::newRow("backslash beside a quote") << " a\\\"b" << QByteArray("\" a\\\\\\\"b\"");
    // A quote inside an otherwise plain text cannot be taken for a wrapping pair, so nothing is
    // escaped.
    QTest::newRow("inner quote alone, as it stands") << "say \"hi" << QByteArray("say \"hi");
}

void TestProfiles::textsReadBackTheSame()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    SettingsRecord record = SettingsTable::initialRecord(SettingsTable::Tab::JV, "", text);
    ProfileStore::writeConfigFile(kJVFolder, "p", record);
    // Checks the stored form as well as the round trip, since a writer and a reader that are wrong
    // in the same way would still agree with each other.
    QVERIFY(fileBytes(m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/p.ini"))
                .contains("directory = " + stored + "\n"));
    const SettingsRecord parsed = ProfileStore::readConfigFile(kJVFolder, "p");
    QCOMPARE(ProfileValues::value(parsed, "SAVE", "directory").toString(), text);
}

// Spellings that common number parsers may accept but a setting may not hold. 1e-400 is well
// formed, yet smaller than the smallest double (about 4.9e-324); it is refused rather than quietly
// turned into zero.
void TestProfiles::nonDecimalRealsAreRefused_data()
{
    QTest::addColumn<QString>("value");
    for (const char *value : {"nan", "inf", "-inf", "1e-400", "NaN"})
        QTest::newRow(value) << value;
}

void TestProfiles::nonDecimalRealsAreRefused()
{
    QFETCH(QString, value);
    // The profile also lacks most keys and two whole sections, yet the expected error names the
    // value: unreadable values are reported ahead of missing entries. The valid smu_no comes
    // earlier in the record and must not be applied either.
    writeText(m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/bad.ini"),
              "[SYSTEM]\nsmu_no = 1\n\n[JV]\nstart_v = " + value.toUtf8() + "\n");
    FakeView view;
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.loadSettings("bad");
    QCOMPARE(view.errors, QStringList{"Error loading settings. JV start_v: '" + value + "' is not a number"});
    QCOMPARE(view.applied, QStringList()); // none of it
    QCOMPARE(view.panels.toDouble("JV", "start_v"), -1.0);
}

// The section names S0 to S19999 all differ, because a repeated one would be an error, while the
// key is the same throughout: keys need to be unique within their section only. The size would
// make a parser that searches all earlier sections on each line noticeably slow.
void TestProfiles::manySectionsParse()
{
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += "[S" + QByteArray::number(i) + "]\nkey = " + QByteArray::number(i) + "\n";
    const SettingsRecord parsed = ProfileStore::parseConfigText(text);
    QCOMPARE(parsed.sections().size(), 20000);
    QCOMPARE(parsed.toText("S19999", "key"), QString("19999"));
}

// A save that fails for lack of space must throw and leave the previous file as it was, byte for
// byte. The first write has to happen before the disk is filled, and the test is skipped where no
// small file system can be set up.
void TestProfiles::fullDiskKeepsTheOldProfile()
{
    SmallFileSystem disk;
    if (!disk.available())
        QSKIP(qPrintable(disk.reason()));
    qputenv("LOCALAPPDATA", disk.path().toUtf8());
    SettingsRecord record = SettingsTable::initialRecord(SettingsTable::Tab::JV, "COM3", "/data");
    ProfileStore::writeConfigFile(kJVFolder, "p", record);
    const QString path = disk.path() + "/Kavrin/Photrel Legacy/Characterisation/p.ini";
    const QByteArray before = fileBytes(path);
    disk.fill();
    // Makes the new text some 8000 bytes longer than the old one, so it cannot simply fit where
    // the old one was.
    record.set("SAVE", "device", QString(8000, 'x'));
    QVERIFY_EXCEPTION_THROWN(ProfileStore::writeConfigFile(kJVFolder, "p", record), FileError);
    QCOMPARE(fileBytes(path), before);
    // Without this, the comparison above would also hold if both reads had returned nothing.
    QVERIFY(!before.isEmpty());
}

// An empty folder normally leads to writing "Last Used" and listing again. Here that write cannot
// succeed, and the count of one listing shows that the flow gives up with an empty list instead of
// going round again.
void TestProfiles::unwritableFolderListsNothingOnce()
{
    // The application-data directory is a file: no folder can be made below it.
    writeText(m_appData->filePath("blocked"), "x");
    qputenv("LOCALAPPDATA", m_appData->filePath("blocked").toUtf8());
    FakeView view;
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.findSettingsProfiles();
    QCOMPARE(view.listings, 1);
    QCOMPARE(view.profiles, QStringList());
}

// A whole-number setting refuses 5.0 even though its value is whole. smu_no and i_range stand
// before osr and are valid, so a view filled key by key would already hold i_range = 3 when osr
// fails; finding 0 shows that the check ran over the profile first.
void TestProfiles::aProfileIsAppliedWholeOrNotAtAll()
{
    writeText(m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/bad.ini"),
              "[SYSTEM]\nsmu_no = 1\ni_range = 3\nosr = 5.0\n\n[JV]\nstart_v = 0.5\n");
    FakeView view;
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.loadSettings("bad");
    QCOMPARE(view.errors, QStringList{"Error loading settings. SYSTEM osr: '5.0' is not a whole number"});
    QCOMPARE(view.applied, QStringList());
    QCOMPARE(view.panels.toInt("SYSTEM", "i_range"), 0);
    QCOMPARE(view.panels.toDouble("JV", "start_v"), -1.0);
    QCOMPARE(view.selected, QString("Last Used")); // the chooser shows the profile the tab holds
}

void TestProfiles::profilesAreReadStrictly_data()
{
    QTest::addColumn<SettingsTable::Tab>("tab");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");    // empty: applied
    QTest::addColumn<QStringList>("said"); // the messages of an applied one
    // Each piece is a complete section ending in a blank line, so the rows build their profiles by
    // joining, leaving out or adding pieces.
    const QByteArray system = "[SYSTEM]\naddress = COM3\nsmu_no = 0\ni_range = 0\nosr = 5\n\n";
    const QByteArray jv = "[JV]\nstart_v = 0.0\nend_v = 1.0\ninc_v = 0.01\nsettle_time = 0.0\nillumination = 100.0\n"
                          "hysteresis = 0\n\n";
    const QByteArray device = "[DEVICE]\nswitching = 0\npixel_list = [1]\npixel_area = 0.1\ninverted = 0\n\n";
    const QByteArray save = "[SAVE]\nauto_save = 1\ndirectory = /data\ndevice = Cell\n\n";
    QTest::newRow("whole") << SettingsTable::Tab::JV << system + jv + device + save << QString() << QStringList();
    // The extra line follows the blank line that ends the J-V piece but still belongs to [JV],
    // since only a new header closes a section. That is why the error names JV.
    QTest::newRow("a misspelt key") << SettingsTable::Tab::JV << system + jv + "strat_v = 0.1\n" + device + save
                                    << "JV strat_v: no such setting" << QStringList();
    QTest::newRow("a section no tab has")
        << SettingsTable::Tab::JV << system + jv + device + save + "[EXTRA]\nx = 1\n"
        << "The profile has a section EXTRA, which this tab does not know" << QStringList();
    // LIFETIME is a proper section on another tab, but it is refused here just as an invented one
    // is.
    QTest::newRow("another tab's section")
        << SettingsTable::Tab::JV << system + jv + "[LIFETIME]\nduration = 1.0\n\n" + device + save
        << "The profile has a section LIFETIME, which this tab does not know" << QStringList();
    // A missing pixel area once became 10 cm2 without a word: efficiencies a hundred times too low.
    QByteArray noArea = device;
    noArea.replace("pixel_area = 0.1\n", "");
    QTest::newRow("a key every profile has") << SettingsTable::Tab::JV << system + jv + noArea + save
                                             << "DEVICE pixel_area: missing from the profile" << QStringList();
    QTest::newRow("a whole section") << SettingsTable::Tab::JV << system + jv + device
                                     << "The profile has no section SAVE" << QStringList();
    // A lifetime profile of a version before tracked holds and the T80 setting: their defaults, said.
    QTest::newRow("keys an earlier version lacked")
        << SettingsTable::Tab::Lifetime
        << system + jv + "[LIFETIME]\nduration = 1.0\ninterval = 0.0\nhold_v = 1\n\n" + device + save << QString()
        << QStringList{"LIFETIME mpp_sweep_start is not in the profile (one of an earlier version): 0.0 taken",
                       "LIFETIME mpp_sweep_end is not in the profile (one of an earlier version): 1.2 taken",
                       "LIFETIME mpp_step is not in the profile (one of an earlier version): 0.005 taken",
                       "LIFETIME mpp_settle is not in the profile (one of an earlier version): 2.0 taken",
                       "LIFETIME t80_cycles is not in the profile (one of an earlier version): 2 taken"};
}

// A profile is read as it stands: nothing unknown, nothing missing but what an earlier version never
// wrote, and that said.
void TestProfiles::profilesAreReadStrictly()
{
    QFETCH(SettingsTable::Tab, tab);
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(QStringList, said);
    writeText(m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/p.ini"), text);
    FakeView view;
    // The flows are not told which tab they serve, and the folder is the same for all rows. What a
    // profile may and must contain is thus judged by the view's record, which has to be in place
    // before loading.
    view.panels = SettingsTable::initialRecord(tab, "COM3", "/home/operator");
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.loadSettings("p");
    QCOMPARE(view.errors, error.isEmpty() ? QStringList() : QStringList{"Error loading settings. " + error});
    // An error and an applied key exclude each other: a profile with gaps that are filled by
    // defaults still counts as applied.
    QCOMPARE(view.applied.isEmpty(), !error.isEmpty()); // whole or not at all
    if (error.isEmpty())
        QCOMPARE(view.messages, said);
}

// Nothing exists on disk at this point. The failed load reports its error and then lists the
// profiles anew, and as there are none, that listing creates "Last Used".
void TestProfiles::missingProfileRelists()
{
    FakeView view;
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.loadSettings("gone");
    QCOMPARE(view.errors, QStringList{"Settings profile not found."});
    QCOMPARE(view.selected, QString("Last Used"));
    QCOMPARE(view.profiles, QStringList{"Last Used"});
}

// Three saves in a row: a taken name with overwriting refused, the same name with overwriting
// agreed, and a free name.
void TestProfiles::savingAsksBeforeOverwriting()
{
    FakeView view;
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.findSettingsProfiles();
    const QString path = m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/Last Used.ini");
    const QByteArray before = fileBytes(path);

    // Makes the panels differ from the file; otherwise a forbidden overwrite would leave the same
    // bytes and go unseen.
    view.panels.set("SAVE", "device", "Changed");
    dialogs.name = "Last Used";
    dialogs.overwrite = false;
    flows.saveUnderNewName();
    QCOMPARE(dialogs.asked.last(),
             QString("Settings profile with this name already exist, do you want to overwrite the existing profile?"));
    QCOMPARE(fileBytes(path), before);

    dialogs.overwrite = true;
    flows.saveUnderNewName();
    QVERIFY(fileBytes(path).contains("device = Changed"));

    dialogs.name = "Morning run";
    flows.saveUnderNewName();
    QCOMPARE(view.profiles, (QStringList{"Last Used", "Morning run"}));
    QCOMPARE(view.selected, QString("Morning run"));
    QCOMPARE(dialogs.asked.first(), QString("Settings profile name (cannot contain \\ / : * ? \" < > |):"));
    // None of the three saves prints a message, neither the refused one nor the two that went
    // through.
    QCOMPARE(view.messages, QStringList());
}

// The name is a QVariant so that an invalid one can stand for a cancelled prompt. Cancelling
// passes in silence, while an empty or unusable name is explained in a message, not an error.
void TestProfiles::nameProblemsAreMessages_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("cancelled") << QVariant() << "";
    QTest::newRow("empty") << QVariant("") << "No profile name given.";
    QTest::newRow("slash") << QVariant("a/b") << "File name not valid, cannot contain \\ / : * ? \" < > |";
}

void TestProfiles::nameProblemsAreMessages()
{
    QFETCH(QVariant, name);
    QFETCH(QString, message);
    FakeView view;
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.findSettingsProfiles();
    dialogs.name = name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt;
    flows.saveUnderNewName();
    QCOMPARE(view.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(view.errors, QStringList());
    // The value can be taken out of the optional because findSettingsProfiles has already made the
    // folder. "Last Used" alone in the list shows that none of the rejected names left a file.
    QCOMPARE(*ProfileStore::getConfigList(kJVFolder), QStringList{"Last Used"});
}

// Deletes the last remaining profile. With the folder then empty, "Last Used" is written again
// from the panels as they are now, not from the deleted file.
void TestProfiles::deletingTheOnlyProfileWritesLastUsedAgain()
{
    FakeView view;
    ScriptedDialogs dialogs;
    ProfileFlows flows(view, dialogs, kJVFolder);
    flows.findSettingsProfiles();
    // Changed in the view alone, this text marks which record a file was written from: absent
    // after the refused deletion, present after the confirmed one.
    view.panels.set("SAVE", "device", "Current panel");

    dialogs.remove = false;
    flows.deleteProfile("Last Used");
    QCOMPARE(dialogs.asked.last(), QString("Are you sure you want to delete the settings profile: Last Used"));
    QVERIFY(!fileBytes(m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/Last Used.ini"))
                 .contains("Current panel"));

    dialogs.remove = true;
    flows.deleteProfile("Last Used");
    QVERIFY(fileBytes(m_appData->filePath("Kavrin/Photrel Legacy/Characterisation/Last Used.ini"))
                .contains("device = Current panel"));
    QCOMPARE(view.profiles, QStringList{"Last Used"});

    flows.deleteProfile("never saved");
    QCOMPARE(view.errors, QStringList{"Settings profile not found."});
}

// A count of -1 stands for an expected ValueError. An empty list is valid and gives 0, and a comma
// before the closing bracket adds no element, so "[5,]" gives 1.
void TestProfiles::pixelCounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("four") << "[1, 2, 3, 4]" << 4;
    QTest::newRow("two") << "[1, 3]" << 2;
    QTest::newRow("empty") << "[]" << 0;
    QTest::newRow("trailing comma") << "[5,]" << 1;
    QTest::newRow("not a list") << "1, 2" << -1;
    QTest::newRow("words") << "[one, two]" << -1;
}

void TestProfiles::pixelCounts()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    if (count < 0)
        QVERIFY_EXCEPTION_THROWN(ProfileValues::pixelCount(text), ProfileValues::ValueError);
    else
        QCOMPARE(ProfileValues::pixelCount(text), count);
}

QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
