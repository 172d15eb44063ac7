#pragma once

#include "plots/CurvePlot.h"
#include "views/TabView.h"

#include <QMessageBox>

// What the J-V and stabilised tabs add to a tab: the "Change Pixel" prompt and the "Save Data"
// button's signal.
class MeasurementView : public TabView, public virtual PixelRunViewInterface
{
    Q_OBJECT
public:
    QMessageBox *pixel_switch_dialog;
    // The prompt's own Abort: the operator may end the run from there. Closing the prompt in any
    // other way confirms the pixel.
    QAbstractButton *pixel_abort_button;

    void showSwitchDialog(int pixel) override;

signals:
    void data_save_signal();
    // The pixel prompt closed: with its Abort, or in any other way (the pixel is connected).
    void pixel_switch_answered(bool abort);

protected:
    explicit MeasurementView(QWidget *parent = nullptr);
};
