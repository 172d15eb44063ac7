/*
 * Asks the operator to connect the next pixel and reports the answer as a signal, and passes on
 * the save panel's request to save. showSwitchDialog blocks in exec(), and pixel_switch_answered
 * goes out before it returns.
 */
#include "views/MeasurementView.h"

MeasurementView::MeasurementView(QWidget *parent)
    : TabView(QStringLiteral("IV"), parent), pixel_switch_dialog(new QMessageBox(this))
{
    pixel_switch_dialog->setIcon(QMessageBox::Information);
    pixel_switch_dialog->setWindowTitle(QStringLiteral("Change Pixel"));
    pixel_switch_dialog->setWindowIcon(QIcon(QStringLiteral(":/kavrin-icon")));
    pixel_switch_dialog->setStandardButtons(QMessageBox::Ok);
    pixel_abort_button = pixel_switch_dialog->addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    pixel_switch_dialog->setDefaultButton(QMessageBox::Ok);
    // Escape or the window's close button counts as Ok, so the handler below finds a button other
    // than Abort and emits false.
    pixel_switch_dialog->setEscapeButton(QMessageBox::Ok);
    connect(pixel_switch_dialog, &QDialog::finished, this,
            [this] { emit pixel_switch_answered(pixel_switch_dialog->clickedButton() == pixel_abort_button); });
    connect(save, &SaveDataSettings::save_data_signal, this, &MeasurementView::data_save_signal);
}

void MeasurementView::showSwitchDialog(int pixel)
{
    pixel_switch_dialog->setText(QStringLiteral("Connect to pixel %1").arg(pixel));
    pixel_switch_dialog->exec();
}
