#pragma once

#include "plots/GroupBoxPlot.h"
#include "plots/NormalisedPcePlot.h"
#include "plots/OverlaidJVPlot.h"
#include "presenters/ResultsViewInterface.h"
#include "views/ResultsTableModel.h"
#include "widgets/KavrinWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QWidget>

#include <functional>

// The Results tab: the search and comparison fields on the left; the table of devices over the
// plots of the selection (J-V curves overlaid, a figure's spread per group, normalised PCE over
// time), each with its Reset View and Export. Widgets only; every action leaves as a signal.
// User-interface thread.
class ResultsView : public QWidget, public ResultsViewInterface
{
    Q_OBJECT
public:
    explicit ResultsView(QWidget *parent = nullptr);

    QLineEdit *label_edit;
    QCheckBox *since_box;
    QDateEdit *since_edit;
    QCheckBox *until_box;
    QDateEdit *until_edit;
    QComboBox *tab_box;
    QLineEdit *station_edit;
    QPushButton *search_button;
    QLineEdit *group_edit;
    QComboBox *figure_box;
    QPushButton *export_button;
    QPushButton *folder_button;
    MessageText *message;
    QTableView *table;
    QTabWidget *plots;
    OverlaidJVPlot *jv_plot;
    GroupBoxPlot *box_plot;
    PlotTools *box_tools;
    NormalisedPcePlot *pce_plot;
    // Opens a run's folder; the desktop's file manager unless a test replaces it.
    std::function<bool(const QUrl &)> openUrl;

    ResultsCatalogue::Filter filter() const override;
    void showDevices(const QVector<ResultsDevice> &devices) override;
    void showGroups(const QString &figure, const QVector<ResultsGroup> &groups) override;
    void showCurves(const QVector<ResultsCurve> &curves) override;
    void showTraces(const QVector<ResultsTrace> &traces) override;
    void printMessage(const QString &text) override;
    void printError(const QString &text) override;

    QVector<QStringList> shownTable() const override;
    const ResultsTableModel &model() const { return m_model; }
    // The selected devices (indexes into the devices shown), top to bottom as shown.
    QVector<int> selectedRows() const;
    // Opens the folder of the current row's run.
    void openFolder();

signals:
    void search_signal();
    void select_signal(const QVector<int> &rows);
    void group_signal(const QString &pattern);
    void figure_signal(const QString &figure);
    void export_signal(const QString &path);

private:
    QWidget *searchPanel();
    QWidget *comparePanel();
    QWidget *plotPanel();
    void exportChosen();

    ResultsTableModel m_model;
    QString m_exportFolder;
};
