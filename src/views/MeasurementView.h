#pragma once

#include "views/CurvePlot.h"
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

    void showSwitchDialog(int pixel) override;

    // Connects the tab's signals, and every closing of the pixel prompt, to the presenter.
    void bind(MeasurementPresenter &presenter);

signals:
    void data_save_signal();

protected:
    explicit MeasurementView(QWidget *parent = nullptr);
};
