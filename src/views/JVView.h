#pragma once

#include "views/Controls.h"
#include "views/DeviceSettings.h"
#include "views/IVSettings.h"
#include "views/JVPlot.h"
#include "views/SaveDataSettings.h"
#include "views/SystemSettings.h"

#include "presenters/JVViewInterface.h"
#include "util/KavrinWidgets.h"

#include <QMessageBox>
#include <QWidget>

// The Characterisation tab: settings panels on the left, the J-V plot in the middle, results,
// messages and the logo on the right. Widgets only: every action leaves as a signal for the
// J-V presenter. User-interface thread.
class JVPresenter;

class JVView : public QWidget, public JVViewInterface
{
    Q_OBJECT
public:
    explicit JVView(QWidget *parent = nullptr);

    Controls *jv_controls;
    SystemSettings *jv_system;
    IVSettings *jv_settings;
    DeviceSettings *jv_device;
    JVPlot *jv_plot;
    SaveDataSettings *jv_save;
    ResultText *jv_result;
    MessageText *jv_message;
    ImageLabel *logo;
    QMessageBox *pixel_switch_dialog;

    // ProfileView
    SettingsRecord getSettings() override;
    void setSettings(const SettingsRecord &profile) override;
    void setProfiles(const QStringList &profile_list, const QString &profile_name) override;
    void printMessage(const QString &message) override;
    void printError(const QString &error) override;

    // JVViewInterface
    void enableUI(bool enabled = true) override;
    void setAddresses(const DeviceAddressMap &addresses = DeviceAddressMap()) override;
    void setDirectory(const QString &directory) override;
    void resetPlot(int pixels) override;
    void addCurve(const QString &pixelText) override;
    void plotData(const SweepData &sweep) override;
    void resetResults() override;
    // Appends the block of one sweep: its underlined heading, "label: value" lines, a blank line.
    void updateResults(const QString &pixelText, const QVector<QPair<QString, QString>> &figures) override;
    // Shows the modal "Change Pixel" prompt; returns when the operator closes it.
    void showSwitchDialog(int pixel) override;

    // Connects the tab's signals, and every closing of the pixel prompt, to the presenter.
    void bind(JVPresenter &presenter);

signals:
    void start_signal();
    void stop_signal();
    void refresh_signal();
    void profile_signal(const QString &profile);
    void profile_save_signal();
    void delete_signal(const QString &profile);
    void directory_signal(const QString &directory);
    void data_save_signal();

private:
    void createSwitchingDialog();
    void connectSignals();
};
