#pragma once

#include "views/Controls.h"
#include "views/CurvePlot.h"
#include "views/DeviceSettings.h"
#include "views/SaveDataSettings.h"
#include "views/SystemSettings.h"

#include "presenters/TabViewInterface.h"
#include "util/KavrinWidgets.h"

#include <QMessageBox>
#include <QWidget>

class MeasurementPresenter;

// What the J-V and stabilised tabs share: the controls, system, device and save panels, the
// message box, the logo, the "Change Pixel" prompt, the user's signals and the common view
// operations. Widgets only; every action leaves as a signal. User-interface thread.
class MeasurementView : public QWidget, public virtual TabViewInterface
{
    Q_OBJECT
public:
    Controls *controls;
    SystemSettings *system;
    DeviceSettings *device;
    SaveDataSettings *save;
    MessageText *message;
    ImageLabel *logo;
    QMessageBox *pixel_switch_dialog;

    void setProfiles(const QStringList &profile_list, const QString &profile_name) override;
    void printMessage(const QString &text) override;
    void printError(const QString &text) override;
    void enableUI(bool enabled = true) override;
    void setAddresses(const DeviceAddressMap &addresses = DeviceAddressMap()) override;
    void setDirectory(const QString &directory) override;
    void showSwitchDialog(int pixel) override;

    // Connects the tab's signals, and every closing of the pixel prompt, to the presenter.
    void bind(MeasurementPresenter &presenter);

signals:
    void start_signal();
    void stop_signal();
    void refresh_signal();
    void profile_signal(const QString &profile);
    void profile_save_signal();
    void delete_signal(const QString &profile);
    void directory_signal(const QString &directory);
    void data_save_signal();

protected:
    explicit MeasurementView(QWidget *parent = nullptr);

    // Lays out the settings column (controls, system, device, the measurement panel, save), the
    // plot, and the right column (the results box when given, the message box, the logo).
    void buildLayout(QWidget *measurementPanel, CurvePlot *plot, QWidget *results);

private:
    QWidget *m_measurementPanel = nullptr;
};
