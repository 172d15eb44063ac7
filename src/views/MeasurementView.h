#pragma once

#include "plots/CurvePlot.h"
#include "views/TabView.h"

#include <QMessageBox>

class MeasurementPresenter;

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

    // Connects the tab's signals, and every closing of the pixel prompt, to the presenter: Abort
    // stops the run, any other way of closing it confirms the pixel.
    void bind(MeasurementPresenter &presenter);

signals:
    void data_save_signal();

protected:
    explicit MeasurementView(QWidget *parent = nullptr);
};
