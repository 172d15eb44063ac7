/*
 * Edits the DEVICE section: how pixels are switched, which ones are measured, their area and the
 * device's polarity. The pixels can be entered in two ways, as ticked boxes or as a count, and
 * changeSwitchingType() shows the one that fits the switching mode. getSettings() turns the
 * visible way into a list of pixel numbers, while setSettings() fills both from the stored list,
 * so changing the mode later still finds them set.
 */
#include "views/DeviceSettings.h"

#include "core/ProfileValues.h"
#include "core/Settings.h"
#include "core/SettingsTable.h"

#include <QGridLayout>

namespace {
using Settings::kDevice;
// Index of "Manual" in switching_box. The same index is stored as the switching setting, so
// reordering the entries would change what saved profiles mean.
constexpr int kManual = 1;
} // namespace

DeviceSettings::DeviceSettings(QWidget *parent)
    : QGroupBox(parent), switching_box(new QComboBox), pixel_label(new QLabel(QStringLiteral("Pixels to Measure"))),
      pixel_grid(new QWidget), count_label(new QLabel(QStringLiteral("Number of Pixels"))),
      pixel_count(new MinOneSpinBox), pixel_area(new QDoubleSpinBox),
      inverted(new ChoicePair(QStringLiteral("Yes"), QStringLiteral("No"), false, 5))
{
    switching_box->addItems({QStringLiteral("Automated"), QStringLiteral("Manual")});
    auto *grid = new QGridLayout(pixel_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(5);
    for (int pixel = 1; pixel <= 8; ++pixel) {
        auto *box = new QCheckBox(QString::number(pixel));
        box->setChecked(pixel <= 4);
        pixel_boxes << box;
        // Two rows of four: pixel 6 goes to row 1, column 1.
        grid->addWidget(box, (pixel - 1) / 4, (pixel - 1) % 4);
    }
    // The range comes before setValue() because a spin box clamps its value to the range in force.
    // SettingsTable must hold a range for this key, as the result is dereferenced directly.
    pixel_area->setRange(SettingsTable::range("DEVICE", "pixel_area")->low,
                         SettingsTable::range("DEVICE", "pixel_area")->high);
    pixel_area->setDecimals(4);
    pixel_area->setSingleStep(0.1);
    pixel_area->setValue(1);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Pixel Switching")), 0, 0);
    layout->addWidget(switching_box, 0, 1);
    layout->addWidget(pixel_label, 1, 0);
    layout->addWidget(pixel_grid, 1, 1);
    // Shares its cells with the pixel label and the grid of boxes; only one of the two pairs is
    // visible at a time.
    layout->addWidget(count_label, 1, 0);
    layout->addWidget(pixel_count, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Pixel Area (cm<sup>2</sup>)")), 2, 0);
    layout->addWidget(pixel_area, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Inverted Device")), 3, 0);
    layout->addWidget(inverted, 3, 1);

    connect(switching_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceSettings::changeSwitchingType);
    // addItems() selected index 0 before the signal was connected, so the first show and hide has
    // to be done by hand.
    changeSwitchingType(0);
}

void DeviceSettings::changeSwitchingType(int switching)
{
    const bool manual = switching == kManual;
    pixel_label->setVisible(!manual);
    pixel_grid->setVisible(!manual);
    count_label->setVisible(manual);
    pixel_count->setVisible(manual);
}

QList<int> DeviceSettings::getPixelSelection() const
{
    QList<int> pixels;
    for (int i = 0; i < pixel_boxes.size(); ++i) {
        if (pixel_boxes[i]->isChecked())
            pixels << i + 1;
    }
    return pixels;
}

void DeviceSettings::getSettings(SettingsRecord &record) const
{
    QVariantList pixels;
    if (switching_box->currentIndex() == kManual) {
        // A count stands for the first pixels in order: 3 is stored as 1, 2, 3.
        for (int pixel = 1; pixel <= pixel_count->value(); ++pixel)
            pixels << pixel;
    } else {
        for (int pixel : getPixelSelection())
            pixels << pixel;
    }
    record.set(kDevice, QStringLiteral("switching"), switching_box->currentIndex());
    record.set(kDevice, QStringLiteral("pixel_list"), pixels);
    record.set(kDevice, QStringLiteral("pixel_area"), pixel_area->value());
    record.set(kDevice, QStringLiteral("inverted"), inverted->value());
}

void DeviceSettings::setSettings(const SettingsRecord &profile)
{
    const int switching = ProfileValues::value(profile, kDevice, QStringLiteral("switching")).toInt();
    // An index outside the list leaves the present choice alone; setCurrentIndex() would otherwise
    // clear the selection for a negative one.
    if (switching >= 0 && switching < switching_box->count())
        switching_box->setCurrentIndex(switching);
    const QString pixels = ProfileValues::value(profile, kDevice, QStringLiteral("pixel_list")).toString();
    // A box is ticked when its digit occurs anywhere in the stored text.
    for (int i = 0; i < pixel_boxes.size(); ++i)
        pixel_boxes[i]->setChecked(pixels.contains(QString::number(i + 1)));
    // The count is the number of entries, not the highest pixel: "[1, 3]" ticks boxes 1 and 3 and
    // asks for a count of 2.
    pixel_count->setValue(ProfileValues::pixelCount(pixels));
    pixel_area->setValue(ProfileValues::value(profile, kDevice, QStringLiteral("pixel_area")).toDouble());
    inverted->setValue(ProfileValues::value(profile, kDevice, QStringLiteral("inverted")).toInt());
}
