#include "views/JVView.h"

#include "presenters/JVPresenter.h"

#include <QGridLayout>

JVView::JVView(QWidget *parent)
    : QWidget(parent), jv_controls(new Controls), jv_system(new SystemSettings), jv_settings(new IVSettings),
      jv_device(new DeviceSettings), jv_plot(new JVPlot), jv_save(new SaveDataSettings(QStringLiteral("IV"))),
      jv_result(new ResultText), jv_message(new MessageText), logo(new ImageLabel(QStringLiteral(":/kavrin-logo"))),
      pixel_switch_dialog(nullptr)
{
    auto *settingsColumn = new QGridLayout;
    int row = 0;
    for (QWidget *panel : std::initializer_list<QWidget *>{jv_controls, jv_system, jv_device, jv_settings, jv_save})
        settingsColumn->addWidget(panel, row++, 0);
    settingsColumn->setRowStretch(row, 1);

    auto *infoColumn = new QGridLayout;
    infoColumn->addWidget(jv_result, 0, 0);
    infoColumn->addWidget(jv_message, 1, 0);
    infoColumn->addWidget(logo, 2, 0);
    infoColumn->setRowStretch(0, 1);
    infoColumn->setRowStretch(1, 1);
    logo->setMinimumHeight(150);

    auto *layout = new QGridLayout(this);
    layout->addLayout(settingsColumn, 0, 0);
    layout->addWidget(jv_plot, 0, 1);
    layout->addLayout(infoColumn, 0, 2);
    layout->setColumnMinimumWidth(0, 280);
    layout->setColumnStretch(1, 1);

    createSwitchingDialog();
    connectSignals();
}

void JVView::createSwitchingDialog()
{
    pixel_switch_dialog = new QMessageBox(this);
    pixel_switch_dialog->setIcon(QMessageBox::Information);
    pixel_switch_dialog->setWindowTitle(QStringLiteral("Change Pixel"));
    pixel_switch_dialog->setWindowIcon(QIcon(QStringLiteral(":/kavrin-icon")));
    pixel_switch_dialog->setStandardButtons(QMessageBox::Ok);
}

void JVView::connectSignals()
{
    connect(jv_controls->start_button, &QPushButton::clicked, this, &JVView::start_signal);
    connect(jv_controls->stop_button, &QPushButton::clicked, this, &JVView::stop_signal);
    connect(jv_controls->save_button, &QPushButton::clicked, this, &JVView::profile_save_signal);
    connect(jv_controls, &Controls::profile_signal, this, &JVView::profile_signal);
    connect(jv_controls, &Controls::delete_signal, this, &JVView::delete_signal);
    connect(jv_system->refresh_button, &QPushButton::clicked, this, &JVView::refresh_signal);
    connect(jv_save, &SaveDataSettings::directory_signal, this, &JVView::directory_signal);
    connect(jv_save, &SaveDataSettings::save_data_signal, this, &JVView::data_save_signal);
    connect(jv_device->switching_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int switching) { jv_system->setSMUEnabled(switching == 1); });
}

void JVView::bind(JVPresenter &presenter)
{
    connect(this, &JVView::start_signal, &presenter, &JVPresenter::startMeasurement);
    connect(this, &JVView::stop_signal, &presenter, &JVPresenter::stopMeasurement);
    connect(this, &JVView::refresh_signal, &presenter, &JVPresenter::getDeviceAddresses);
    connect(this, &JVView::profile_signal, &presenter, &JVPresenter::loadSettings);
    connect(this, &JVView::profile_save_signal, &presenter, &JVPresenter::getProfileName);
    connect(this, &JVView::delete_signal, &presenter, &JVPresenter::deleteProfile);
    connect(this, &JVView::directory_signal, &presenter, &JVPresenter::updateDirectory);
    connect(this, &JVView::data_save_signal, &presenter, &JVPresenter::saveData);
    connect(pixel_switch_dialog, &QDialog::finished, &presenter, &JVPresenter::nextPixelClicked);
}

SettingsRecord JVView::getSettings()
{
    SettingsRecord record;
    jv_system->getSettings(record);
    jv_settings->getSettings(record);
    jv_device->getSettings(record);
    jv_save->getSettings(record);
    return record;
}

void JVView::setSettings(const SettingsRecord &profile)
{
    jv_system->setSettings(profile);
    jv_settings->setSettings(profile);
    jv_device->setSettings(profile);
    jv_save->setSettings(profile);
}

void JVView::setProfiles(const QStringList &profile_list, const QString &profile_name)
{
    jv_controls->setProfiles(profile_list, profile_name);
}

void JVView::printMessage(const QString &message) { jv_message->addText(message); }

void JVView::printError(const QString &error) { jv_message->addText(error, QStringLiteral("r")); }

void JVView::enableUI(bool enabled)
{
    jv_controls->enableUI(enabled);
    for (QWidget *panel : std::initializer_list<QWidget *>{jv_system, jv_settings, jv_device, jv_save})
        panel->setEnabled(enabled);
}

void JVView::setAddresses(const DeviceAddressMap &addresses)
{
    jv_controls->enableStart(jv_system->setAddresses(addresses));
}

void JVView::setDirectory(const QString &directory) { jv_save->setDirectory(directory); }

void JVView::resetPlot(int pixels)
{
    jv_plot->resetPlot(pixels);
    jv_plot->resetView();
}

void JVView::addCurve(const QString &pixelText) { jv_plot->addCurve(pixelText); }

void JVView::plotData(const SweepData &sweep) { jv_plot->updatePlot(sweep); }

void JVView::resetResults() { jv_result->clear(); }

void JVView::updateResults(const QString &pixelText, const QVector<QPair<QString, QString>> &figures)
{
    const bool reverse = pixelText.contains(QLatin1String("Rev"));
    const QString pixel = pixelText.section(QLatin1Char(' '), 0, 0);
    jv_result->append(QStringLiteral("<u>Pixel %1%2</u>").arg(pixel, reverse ? QStringLiteral(" Reverse") : QString()));
    for (const auto &figure : figures)
        jv_result->append(figure.first + QStringLiteral(": ") + figure.second);
    jv_result->append(QString());
}

void JVView::showSwitchDialog(int pixel)
{
    pixel_switch_dialog->setText(QStringLiteral("Connect to pixel %1").arg(pixel));
    pixel_switch_dialog->exec();
}
