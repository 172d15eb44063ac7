#pragma once

#include "core/DisplayUnits.h"
#include "presenters/ResultsViewInterface.h"

#include <QAbstractTableModel>
#include <QSet>

// The Results tab's table: a row per device, its run's start, label, group, tab, station and
// pixel, then its figures in the program's display units (empty where it has none). Sorts itself
// by a column's values (numbers as numbers, undefined last), equal values in the devices' order:
// a view's sort of 10,000 rows takes milliseconds, where a proxy's comparisons of variants take
// a tenth of a second.
class ResultsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // A figure column: its header, the catalogue's figure it shows and how it is shown.
    struct Figure
    {
        QString header;
        QString catalogueName; // one of ResultsCatalogue::figureHeaders()
        DisplayQuantity quantity;
        int value; // its place in a FigureRow's values
    };

    static const QVector<Figure> &figures();
    // The tabs a run can come from: each one's key and the name the table gives it.
    static const QVector<QPair<QString, QString>> &tabs();
    static constexpr int kTextColumns = 6;

    using QAbstractTableModel::QAbstractTableModel;

    // The devices in the order of the last sort.
    void setDevices(const QVector<ResultsDevice> &devices);
    // The groups' champions (indexes into the devices), in bold.
    void setChampions(const QSet<int> &devices);
    const QVector<ResultsDevice> &devices() const { return m_devices; }
    // The index of the device a row shows; -1 for no row.
    int deviceAt(int row) const { return m_order.value(row, -1); }
    // A device's figure in display units; not a number where it has none.
    static double shownValue(const ResultsDevice &device, const Figure &figure);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    static QVariant text(const ResultsDevice &device, int column);
    // m_order by the sort column, from the devices' own order.
    void order();

    QVector<ResultsDevice> m_devices;
    QVector<int> m_order; // the device each row shows
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    QSet<int> m_champions;
};
