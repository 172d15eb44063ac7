#pragma once

#include "core/DeviceAddressMap.h"
#include "core/SettingsRecord.h"
#include "widgets/KavrinWidgets.h"

#include <QGroupBox>

// Instrument address (with refresh), voltage source, current range and sampling rate: SYSTEM.
class SystemSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit SystemSettings(QWidget *parent = nullptr);

    QComboBox *address_box;
    RefreshButton *refresh_button;
    QComboBox *smu_box;
    RangeComboBox *range_box;
    OSRComboBox *osr_box;
    bool smu_enabled = false;

    // Adds the SYSTEM section to the record.
    void getSettings(SettingsRecord &record) const;
    // Applies smu_no, i_range and osr of a profile; the address stays. Throws on an unreadable value.
    void setSettings(const SettingsRecord &profile);
    // Lists the map's addresses, keeping an address the operator typed; true when there is an
    // address to use.
    bool setAddresses(const DeviceAddressMap &addresses = DeviceAddressMap());
    bool hasAddress() const;
    void setSMUEnabled(bool enabled);
};
