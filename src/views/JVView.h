#pragma once

#include "plots/JVPlot.h"
#include "presenters/JVViewInterface.h"
#include "views/IVSettings.h"
#include "views/MeasurementView.h"

#include <QToolButton>

// The Characterisation tab: settings panels on the left, the J-V plot in the middle, results,
// messages and the logo on the right.
class JVView : public MeasurementView, public JVViewInterface
{
    Q_OBJECT
public:
    explicit JVView(QWidget *parent = nullptr);

    IVSettings *jv_settings;
    JVPlot *jv_plot;
    ResultText *jv_result;
    QToolButton *copy_button;

    // Sections SYSTEM, JV, DEVICE, SAVE.
    SettingsRecord getSettings() override;
    void setSettings(const SettingsRecord &profile) override;
    void resetPlot() override;
    void addCurve(const SweepId &id) override;
    void plotData(const SweepData &sweep) override;
    void resetResults() override;
    // Appends the block of one sweep: its underlined heading, "label: value" lines, a blank line.
    void updateResults(const SweepId &id, const QVector<QPair<QString, QString>> &figures) override;
    void copyToClipboard(const QString &text) override;

signals:
    void copy_signal();
};
