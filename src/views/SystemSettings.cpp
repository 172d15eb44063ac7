#include "views/SystemSettings.h"

#include "util/ProfileValues.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {
const QString kSystem = QStringLiteral("SYSTEM");
}

SystemSettings::SystemSettings(QWidget *parent)
    : QGroupBox(parent), address_box(new QComboBox), refresh_button(new RefreshButton), smu_box(new QComboBox),
      range_box(new RangeComboBox), osr_box(new OSRComboBox)
{
    smu_box->addItems({QStringLiteral("SMU 1"), QStringLiteral("SMU 2")});
    smu_box->setEnabled(false);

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
        if (index >= 0 && index < box->count())
            box->setCurrentIndex(index);
    };
    choose(smu_box, "smu_no");
    choose(range_box, "i_range");
    choose(osr_box, "osr");
}

bool SystemSettings::setAddresses(const DeviceAddressMap &addresses)
{
    address_box->clear();
    address_box->addItems(addresses.addresses());
    return address_box->count() > 0;
}

void SystemSettings::setSMUEnabled(bool enabled)
{
    smu_enabled = enabled;
    smu_box->setEnabled(enabled);
    if (!enabled)
        smu_box->setCurrentIndex(0);
}
