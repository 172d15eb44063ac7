#pragma once

#include "plots/KavrinPlots.h"

#include <QSizeF>
#include <QToolButton>
#include <QWidget>

#include <optional>

// Two small flat buttons under a plot, off its data: "Reset View" returns the plots to automatic
// ranging (as a double-click on one does), "Export..." writes them, stacked, to a PNG, SVG or PDF
// file the operator names.
class PlotTools : public QWidget
{
    Q_OBJECT
public:
    // name: the file name offered; sizeMm: each plot's size in the file.
    PlotTools(const QList<PlotBase *> &plots, const QString &name, const QSizeF &sizeMm, QWidget *parent = nullptr);

    QToolButton *reset_button;
    QToolButton *export_button;

    // Nothing when written, else why not.
    std::optional<QString> exportTo(const QString &path) const;

private:
    void exportChosen();

    QList<PlotBase *> m_plots;
    QString m_name;
    QSizeF m_sizeMm;
};
