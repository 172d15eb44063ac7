/*
 * Builds the instrument panel and exchanges its values with the SYSTEM section. The address is
 * handled apart from the three other choices: getSettings records it, setSettings leaves it alone,
 * and setAddresses refills its list. Because the box is editable, its currentText is whatever
 * stands in the edit field, listed or not, and both getSettings and hasAddress go by that text.
 */
#include "views/SystemSettings.h"

#include "core/ProfileValues.h"
#include "core/Settings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
using Settings::kSystem;
}

SystemSettings::SystemSettings(QWidget *parent)
    : QGroupBox(parent), address_box(new QComboBox), refresh_button(new RefreshButton), smu_box(new QComboBox),
      range_box(new RangeComboBox), osr_box(new OSRComboBox)
{
    smu_box->addItems({QStringLiteral("SMU 1"), QStringLiteral("SMU 2")});
    smu_box->setEnabled(false);
    // An instrument discovery cannot reach (another subnet, a port outside the listing) is typed in.
    address_box->setEditable(true);
    // Enter must not add typed text to the list: setAddresses knows a typed address by its absence
    // from the list, and would otherwise drop it at a refresh that does not find it.
    address_box->setInsertPolicy(QComboBox::NoInsert);
    address_box->lineEdit()->setPlaceholderText(QStringLiteral("Type an address"));
    address_box->setToolTip(QStringLiteral("The instrument's IPv4 address or serial port (COM3, /dev/ttyUSB0). "
                                           "Connect it and press refresh, or type its address."));

    auto *layout = new QGridLayout(this);
    auto *addressLabel = new QHBoxLayout;
    addressLabel->addWidget(new QLabel(QStringLiteral("System Address")));
    addressLabel->addWidget(refresh_button, 0, Qt::AlignRight);
    layout->addLayout(addressLabel, 0, 0);
    layout->addWidget(address_box, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Voltage Source")), 1, 0);
    layout->addWidget(smu_box, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Current Range")), 2, 0);
    layout->addWidget(range_box, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Sampling Rate")), 3, 0);
    layout->addWidget(osr_box, 3, 1);
}

void SystemSettings::getSettings(SettingsRecord &record) const
{
    record.set(kSystem, QStringLiteral("address"), address_box->currentText());
    record.set(kSystem, QStringLiteral("smu_no"), smu_box->currentIndex());
    record.set(kSystem, QStringLiteral("i_range"), range_box->currentIndex());
    record.set(kSystem, QStringLiteral("osr"), osr_box->currentIndex());
}

void SystemSettings::setSettings(const SettingsRecord &profile)
{
    // An index outside its list leaves that chooser as it was.
    const auto choose = [&profile](QComboBox *box, const char *key) {
        const int index = ProfileValues::value(profile, kSystem, QLatin1String(key)).toInt();
        // The voltage source has two entries, so 0 and 1 are taken while -1 or 2 is ignored.
        if (index >= 0 && index < box->count())
            box->setCurrentIndex(index);
    };
    choose(smu_box, "smu_no");
    choose(range_box, "i_range");
    choose(osr_box, "osr");
}

bool SystemSettings::setAddresses(const DeviceAddressMap &addresses)
{
    // A typed address outlives a refresh; a listed one is chosen again when it is still found.
    const QString current = address_box->currentText();
    // Must be worked out before the list is cleared: it stays true only if the text matches no
    // entry.
    bool typed = !current.isEmpty();
    for (int i = 0; i < address_box->count(); ++i)
        typed = typed && address_box->itemText(i) != current;
    address_box->clear();
    // Filling an emptied box selects its first item, so a listed address that has gone gives way
    // to the first one found.
    address_box->addItems(addresses.addresses());
    if (typed)
        address_box->setEditText(current);
    else if (addresses.addresses().contains(current))
        address_box->setCurrentText(current);
    return hasAddress();
}

// Spaces alone count as no address.
bool SystemSettings::hasAddress() const { return !address_box->currentText().trimmed().isEmpty(); }

// TabView passes true only for index 1 of the switching box. Disabling also goes back to SMU 1, so
// smu_no is then recorded as 0.
void SystemSettings::setSMUEnabled(bool enabled)
{
    smu_enabled = enabled;
    smu_box->setEnabled(enabled);
    if (!enabled)
        smu_box->setCurrentIndex(0);
}
