#pragma once

#include "plots/PlotTools.h"
#include "presenters/TabViewInterface.h"
#include "views/Controls.h"
#include "views/DeviceSettings.h"
#include "views/SaveDataSettings.h"
#include "views/SystemSettings.h"
#include "widgets/KavrinWidgets.h"

#include <QWidget>

// What every tab shares: the controls, system, device and save panels, the message box, the logo,
// the user's signals and the common view operations. Widgets only; every action leaves as a
// signal. User-interface thread.
class TabView : public QWidget, public virtual TabViewInterface
{
    Q_OBJECT
public:
    Controls *controls;
    SystemSettings *system;
    DeviceSettings *device;
    SaveDataSettings *save;
    MessageText *message;
    ImageLabel *logo;

    void setProfiles(const QStringList &profile_list, const QString &profile_name) override;
    void printMessage(const QString &text) override;
    void printError(const QString &text) override;
    void printWarning(const QString &text) override;
    void enableUI(bool enabled = true) override;
    void setAddresses(const DeviceAddressMap &addresses = DeviceAddressMap()) override;
    void setDirectory(const QString &directory) override;
    void setLabel(const QString &label) override;
    void showProgress(const QString &text, double fraction) override;
    void clearProgress() override;

signals:
    // Every line the message box gets, and every progress shown, for a headless run to print.
    void printed(const QString &text, bool error);
    void warned(const QString &text);
    void progressShown(const QString &text, double fraction);
    void start_signal();
    void stop_signal();
    void refresh_signal();
    void profile_signal(const QString &profile);
    void profile_save_signal();
    void delete_signal(const QString &profile);
    void directory_signal(const QString &directory);

protected:
    // saveKind "IV" (save after the run) or "Life" (save during it).
    TabView(const QString &saveKind, QWidget *parent);

    // Lays out the settings column (controls, system, device, the measurement panels, save), the
    // plot, and the right column (rightTop over the message box when given, then the logo). The
    // columns scroll when the window is too small for them.
    void buildLayout(const QList<QWidget *> &measurementPanels, QWidget *plot, QWidget *rightTop,
                     bool rightTopStretches);

    // The tools' exports start in the save folder, named after the device label.
    void exportsFromTheSaveFields(const QList<PlotTools *> &tools);

private:
    QList<QWidget *> m_measurementPanels;
};
