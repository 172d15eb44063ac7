#pragma once

#include "core/DisplayUnits.h"
#include "presenters/ResultsViewInterface.h"

#include <QAbstractTableModel>
#include <QSet>

// The Results tab's table: a row per device, its run's start, label, group, tab, station and
// pixel, then its figures in the program's display units (empty where it has none). Sorted by the
// values themselves (Qt::UserRole): numbers as numbers, undefined last.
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
    static constexpr int kTextColumns = 6;

    using QAbstractTableModel::QAbstractTableModel;

    void setDevices(const QVector<ResultsDevice> &devices);
    // The rows of the groups' champions, in bold.
    void setChampions(const QSet<int> &rows);
    const QVector<ResultsDevice> &devices() const { return m_devices; }
    // A device's figure in display units; not a number where it has none.
    static double shownValue(const ResultsDevice &device, const Figure &figure);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    static QVariant text(const ResultsDevice &device, int column);
    static QVariant sortValue(const ResultsDevice &device, int column);

    QVector<ResultsDevice> m_devices;
    QSet<int> m_champions;
};
