#pragma once

#include "plots/KavrinPlots.h"

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

// Small flat buttons under a plot, off its data: "Reset View" returns the plots to automatic
// ranging (as a double-click on one does); "Export" writes them, stacked, to a PNG, SVG or PDF
// file the operator names, one column (8.5 cm) or two columns (17.5 cm) of a paper wide; a note
// says how to zoom.
class PlotTools : public QWidget
{
    Q_OBJECT
public:
    // A paper's column widths, in millimetres.
    static constexpr double kSingleColumnMm = 85;
    static constexpr double kDoubleColumnMm = 175;

    // name: what the file is called after the label ("J-V"); aspect: each plot's height over its width.
    PlotTools(const QList<PlotBase *> &plots, const QString &name, double aspect, QWidget *parent = nullptr);

    QToolButton *reset_button;
    QToolButton *export_button;

    // Where an export starts: the folder and the device label it offers (the tab's save fields).
    void setSaveFields(std::function<QString()> directory, std::function<QString()> label);
    // The file the export dialog offers: "<label> <name>.png" in the save folder.
    QString suggestedPath() const;
    // Nothing when written, else why not.
    std::optional<QString> exportTo(const QString &path, double widthMm) const;

private:
    void exportChosen(double widthMm);

    QList<PlotBase *> m_plots;
    QString m_name;
    double m_aspect;
    std::function<QString()> m_directory;
    std::function<QString()> m_label;
};
