/*
 * Presents the devices as a sortable table without ever moving them. m_order maps each shown row
 * to an index in m_devices, and sorting rewrites that map alone, so champions and other indexes
 * into the devices stay valid. Figures are read in their stored units and converted when shown.
 * After a change of devices or of sort column, order() must rebuild the map before a row is read.
 */
#include "views/ResultsTableModel.h"

#include "presenters/JVPresenter.h"
#include "presenters/LifePresenter.h"
#include "presenters/StabilisedPresenter.h"

#include <QFont>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The order must match the cases in text() and the column numbers in order(), and the count must
// equal kTextColumns, where the figures begin.
const QStringList kTextHeaders = {QStringLiteral("Started"), QStringLiteral("Label"),   QStringLiteral("Group"),
                                  QStringLiteral("Tab"),     QStringLiteral("Station"), QStringLiteral("Pixel")};

QString tabName(const QString &key)
{
    // A key that is not in the list is shown as it is, so a run from an unknown tab still has a
    // name in its row.
    for (const auto &[tab, name] : ResultsTableModel::tabs()) {
        if (tab == key)
            return name;
    }
    return key;
}

QString header(const QString &name, const DisplayQuantity &quantity)
{
    return quantity.plainUnit.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, quantity.plainUnit);
}

ResultsTableModel::Figure figure(const QString &name, const QString &catalogueName, const DisplayQuantity &quantity)
{
    // The place in the catalogue's headers is looked up once here, so reading a cell needs no
    // search by name.
    return {header(name, quantity), catalogueName, quantity,
            int(ResultsCatalogue::figureHeaders().indexOf(catalogueName))};
}

// The figure's value in the row, when it is a number.
std::optional<double> storedValue(const ResultsDevice &device, const ResultsTableModel::Figure &figure)
{
    // A missing value, a NaN and an infinity all come out as no value, so the cell stays empty and
    // the row sorts last.
    const std::optional<double> stored = device.figures.values.value(figure.value);
    return stored && std::isfinite(*stored) ? stored : std::nullopt;
}

} // namespace

const QVector<QPair<QString, QString>> &ResultsTableModel::tabs()
{
    static const QVector<QPair<QString, QString>> list = {{JVPresenter::key, QStringLiteral("J-V")},
                                                          {LifePresenter::key, QStringLiteral("Lifetime")},
                                                          {StabilisedPresenter::key, QStringLiteral("Stabilised")}};
    return list;
}

const QVector<ResultsTableModel::Figure> &ResultsTableModel::figures()
{
    using namespace DisplayUnits;
    // These two have no unit, so header() leaves their names without brackets.
    static const DisplayQuantity index{QString(), QString(), 1, 3};
    static const DisplayQuantity ideality{QString(), QString(), 1, 2};
    static const QVector<Figure> list = {
        figure(QStringLiteral("PCE"), QStringLiteral("PCE (%)"), percent()),
        figure(QStringLiteral("FF"), QStringLiteral("FF (%)"), percent()),
        figure(QStringLiteral("Jsc"), QStringLiteral("Jsc (A.cm^-2)"), currentDensity()),
        figure(QStringLiteral("Voc"), QStringLiteral("Voc (V)"), voltage()),
        figure(QStringLiteral("Rs"), QStringLiteral("R Series (Ohm.cm^2)"), resistance()),
        figure(QStringLiteral("Rsh"), QStringLiteral("R Shunt (Ohm.cm^2)"), resistance()),
        figure(QStringLiteral("Hysteresis Index"), QStringLiteral("Hysteresis Index"), index),
        figure(QStringLiteral("Diode Fit n"), QStringLiteral("Diode Fit n"), ideality),
        figure(QStringLiteral("Stabilised PCE"), QStringLiteral("Stabilised PCE (%)"), percent()),
        figure(QStringLiteral("T80"), QStringLiteral("T80 (s)"), hours()),
        figure(QStringLiteral("TS80"), QStringLiteral("TS80 (s)"), hours()),
    };
    return list;
}

double ResultsTableModel::shownValue(const ResultsDevice &device, const Figure &figure)
{
    const std::optional<double> stored = storedValue(device, figure);
    return stored ? figure.quantity.value(*stored) : std::nan("");
}

void ResultsTableModel::setDevices(const QVector<ResultsDevice> &devices)
{
    beginResetModel();
    m_devices = devices;
    // Champions are indexes into the old devices and would put the wrong rows in bold; the caller
    // sets them again with setChampions.
    m_champions.clear();
    order();
    endResetModel();
}

void ResultsTableModel::setChampions(const QSet<int> &devices)
{
    m_champions = devices;
    // With no rows the bottom right index would be invalid, so nothing is announced for an empty
    // table.
    if (!m_devices.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::FontRole});
}

int ResultsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

int ResultsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kTextColumns + int(figures().size());
}

QVariant ResultsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    // From here on the device's index counts, not the row: m_champions holds device indexes, so
    // the bold type follows a device through a sort.
    const int shown = m_order[index.row()];
    const ResultsDevice &device = m_devices[shown];
    switch (role) {
    case Qt::DisplayRole: return text(device, index.column());
    case Qt::TextAlignmentRole:
        return index.column() >= kTextColumns ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::FontRole:
        if (m_champions.contains(shown)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ToolTipRole: return index.column() == 1 ? device.figures.run.folder : QVariant();
    default: return {};
    }
}

QVariant ResultsTableModel::text(const ResultsDevice &device, int column)
{
    const ResultsCatalogue::FigureRow &row = device.figures;
    switch (column) {
    case 0: return row.run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case 1: return row.run.label;
    case 2: return device.group;
    case 3: return tabName(row.run.tab);
    case 4: return row.run.host;
    case 5: return row.id.text();
    default: break;
    }
    // Figure columns start after the text columns: column 8 is figures()[2], Jsc.
    const Figure &shown = figures()[column - kTextColumns];
    const std::optional<double> stored = storedValue(device, shown);
    return stored ? fixedForm(shown.quantity.value(*stored), shown.quantity.decimals) : QString();
}

void ResultsTableModel::sort(int column, Qt::SortOrder order)
{
    // Views hold persistent indexes by row, so the device behind each one is noted before m_order
    // changes and its new row is looked up afterwards. Both steps must lie between the two layout
    // signals.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the current row follow their devices.
    const QModelIndexList before = persistentIndexList();
    QVector<int> devices;
    for (const QModelIndex &index : before)
        devices << m_order.value(index.row(), -1);
    m_sortColumn = column;
    m_sortOrder = order;
    this->order();
    // The inverse of m_order: if the rows show devices 2, 0, 1, then rowOf is 1, 2, 0, and device
    // 2 is found in row 0.
    QVector<int> rowOf(m_devices.size());
    for (int row = 0; row < m_order.size(); ++row)
        rowOf[m_order[row]] = row;
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after << (devices[i] >= 0 ? index(rowOf[devices[i]], before[i].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultsTableModel::order()
{
    m_order.resize(m_devices.size());
    // Starting again from the devices' own order, and not from the last sort, is what makes the
    // stable sorts below leave ties in that order.
    std::iota(m_order.begin(), m_order.end(), 0);
    // Without a valid sort column, such as -1, the rows stay in the devices' order.
    if (m_sortColumn < 0 || m_sortColumn >= columnCount())
        return;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    if (m_sortColumn >= 1 && m_sortColumn <= 4) {
        // The texts are made once per device, since making them inside the comparison would repeat
        // the work many times over.
        QVector<QString> keys;
        keys.reserve(m_devices.size());
        for (const ResultsDevice &device : m_devices)
            keys << text(device, m_sortColumn).toString();
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            const int compared = keys[a].compare(keys[b], Qt::CaseInsensitive);
            // Descending swaps the comparison and does not reverse the result, which would turn
            // the ties round as well.
            return descending ? compared > 0 : compared < 0;
        });
        return;
    }
    // Numbers; undefined last whichever the order.
    QVector<double> keys;
    keys.reserve(m_devices.size());
    // The start is compared in milliseconds, finer than the minutes shown. A pixel's two
    // directions stay together: pixel 3 gives 6 forward and 7 reverse, pixel 4 starts at 8.
    for (const ResultsDevice &device : m_devices) {
        const ResultsCatalogue::FigureRow &row = device.figures;
        if (m_sortColumn == 0)
            keys << double(row.run.started.toMSecsSinceEpoch());
        else if (m_sortColumn == 5)
            keys << row.id.pixel * 2 + (row.id.reverse ? 1 : 0);
        else
            keys << storedValue(device, figures()[m_sortColumn - kTextColumns]).value_or(std::nan(""));
    }
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        // A NaN compares false with everything, which would break the strict ordering the sort
        // relies on. Here a number comes before a NaN, and two NaNs count as equal.
        if (std::isnan(keys[a]) || std::isnan(keys[b]))
            return !std::isnan(keys[a]) && std::isnan(keys[b]);
        return descending ? keys[a] > keys[b] : keys[a] < keys[b];
    });
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section < kTextColumns ? kTextHeaders.value(section) : figures().value(section - kTextColumns).header;
}
