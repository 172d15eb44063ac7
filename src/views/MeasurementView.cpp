#include "views/MeasurementView.h"

#include "presenters/MeasurementPresenter.h"

#include <QGridLayout>

MeasurementView::MeasurementView(QWidget *parent)
    : QWidget(parent), controls(new Controls), system(new SystemSettings), device(new DeviceSettings),
      save(new SaveDataSettings(QStringLiteral("IV"))), message(new MessageText),
      logo(new ImageLabel(QStringLiteral(":/kavrin-logo"))), pixel_switch_dialog(new QMessageBox(this))
{
    pixel_switch_dialog->setIcon(QMessageBox::Information);
    pixel_switch_dialog->setWindowTitle(QStringLiteral("Change Pixel"));
    pixel_switch_dialog->setWindowIcon(QIcon(QStringLiteral(":/kavrin-icon")));
    pixel_switch_dialog->setStandardButtons(QMessageBox::Ok);

    connect(controls->start_button, &QPushButton::clicked, this, &MeasurementView::start_signal);
    connect(controls->stop_button, &QPushButton::clicked, this, &MeasurementView::stop_signal);
    connect(controls->save_button, &QPushButton::clicked, this, &MeasurementView::profile_save_signal);
    connect(controls, &Controls::profile_signal, this, &MeasurementView::profile_signal);
    connect(controls, &Controls::delete_signal, this, &MeasurementView::delete_signal);
    connect(system->refresh_button, &QPushButton::clicked, this, &MeasurementView::refresh_signal);
    connect(save, &SaveDataSettings::directory_signal, this, &MeasurementView::directory_signal);
    connect(save, &SaveDataSettings::save_data_signal, this, &MeasurementView::data_save_signal);
    // The voltage source is a choice only when the operator switches pixels by hand.
    connect(device->switching_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int switching) { system->setSMUEnabled(switching == 1); });
}

void MeasurementView::buildLayout(QWidget *measurementPanel, CurvePlot *plot, QWidget *results)
{
    m_measurementPanel = measurementPanel;
    auto *settingsColumn = new QGridLayout;
    int row = 0;
    for (QWidget *panel : std::initializer_list<QWidget *>{controls, system, device, measurementPanel, save})
        settingsColumn->addWidget(panel, row++, 0);
    settingsColumn->setRowStretch(row, 1);

    auto *infoColumn = new QGridLayout;
    if (results) {
        infoColumn->addWidget(results, 0, 0);
        infoColumn->setRowStretch(0, 1);
    }
    infoColumn->addWidget(message, 1, 0);
    infoColumn->setRowStretch(1, 1);
    infoColumn->addWidget(logo, 2, 0);
    logo->setMinimumHeight(150);

    auto *layout = new QGridLayout(this);
    layout->addLayout(settingsColumn, 0, 0);
    layout->addWidget(plot, 0, 1);
    layout->addLayout(infoColumn, 0, 2);
    layout->setColumnMinimumWidth(0, 280);
    layout->setColumnStretch(1, 1);
}

void MeasurementView::bind(MeasurementPresenter &presenter)
{
    connect(this, &MeasurementView::start_signal, &presenter, &MeasurementPresenter::startMeasurement);
    connect(this, &MeasurementView::stop_signal, &presenter, &MeasurementPresenter::stopMeasurement);
    connect(this, &MeasurementView::refresh_signal, &presenter, &MeasurementPresenter::getDeviceAddresses);
    connect(this, &MeasurementView::profile_signal, &presenter, &MeasurementPresenter::loadSettings);
    connect(this, &MeasurementView::profile_save_signal, &presenter, &MeasurementPresenter::getProfileName);
    connect(this, &MeasurementView::delete_signal, &presenter, &MeasurementPresenter::deleteProfile);
    connect(this, &MeasurementView::directory_signal, &presenter, &MeasurementPresenter::updateDirectory);
    connect(this, &MeasurementView::data_save_signal, &presenter, &MeasurementPresenter::saveData);
    connect(pixel_switch_dialog, &QDialog::finished, &presenter, &MeasurementPresenter::nextPixelClicked);
}

void MeasurementView::setProfiles(const QStringList &profile_list, const QString &profile_name)
{
    controls->setProfiles(profile_list, profile_name);
}

void MeasurementView::printMessage(const QString &text) { message->addText(text); }

void MeasurementView::printError(const QString &text) { message->addText(text, QStringLiteral("r")); }

void MeasurementView::enableUI(bool enabled)
{
    controls->enableUI(enabled);
    for (QWidget *panel : std::initializer_list<QWidget *>{system, m_measurementPanel, device, save})
        panel->setEnabled(enabled);
}

void MeasurementView::setAddresses(const DeviceAddressMap &addresses)
{
    controls->enableStart(system->setAddresses(addresses));
}

void MeasurementView::setDirectory(const QString &directory) { save->setDirectory(directory); }

void MeasurementView::showSwitchDialog(int pixel)
{
    pixel_switch_dialog->setText(QStringLiteral("Connect to pixel %1").arg(pixel));
    pixel_switch_dialog->exec();
}
