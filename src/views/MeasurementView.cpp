#include "views/MeasurementView.h"

#include "presenters/MeasurementPresenter.h"

MeasurementView::MeasurementView(QWidget *parent)
    : TabView(QStringLiteral("IV"), parent), pixel_switch_dialog(new QMessageBox(this))
{
    pixel_switch_dialog->setIcon(QMessageBox::Information);
    pixel_switch_dialog->setWindowTitle(QStringLiteral("Change Pixel"));
    pixel_switch_dialog->setWindowIcon(QIcon(QStringLiteral(":/kavrin-icon")));
    pixel_switch_dialog->setStandardButtons(QMessageBox::Ok);
    pixel_abort_button = pixel_switch_dialog->addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    pixel_switch_dialog->setDefaultButton(QMessageBox::Ok);
    pixel_switch_dialog->setEscapeButton(QMessageBox::Ok);
    connect(save, &SaveDataSettings::save_data_signal, this, &MeasurementView::data_save_signal);
}

void MeasurementView::bind(MeasurementPresenter &presenter)
{
    bindTab(presenter);
    connect(this, &MeasurementView::data_save_signal, &presenter, &MeasurementPresenter::saveData);
    connect(pixel_switch_dialog, &QDialog::finished, &presenter, [this, &presenter] {
        if (pixel_switch_dialog->clickedButton() == pixel_abort_button)
            presenter.stopMeasurement();
        else
            presenter.nextPixelClicked();
    });
}

void MeasurementView::showSwitchDialog(int pixel)
{
    pixel_switch_dialog->setText(QStringLiteral("Connect to pixel %1").arg(pixel));
    pixel_switch_dialog->exec();
}
