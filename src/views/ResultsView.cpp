/*
 * Lets the operator search past runs, compare their devices in a table and three plots, export the
 * table and open a run's folder. The widgets send signals for a search, a grouping, a figure, a
 * selection or an export, and the results come back through the show methods. Devices are known by
 * their index in the model's list, so showDevices has to come before a showGroups that refers to
 * them. The folder last exported to is shared with the plots' own save tools.
 */
#include "views/ResultsView.h"

#include "widgets/ScrollingLayout.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSearchDays = 30; // the date range a search offers at first

// The edit starts disabled because its date counts only while the box beside it is ticked; the
// constructor ties the two together.
QDateEdit *dateEdit(const QDate &date)
{
    auto *edit = new QDateEdit(date);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setEnabled(false);
    return edit;
}

} // namespace

ResultsView::ResultsView(QWidget *parent)
    : QWidget(parent), label_edit(new QLineEdit), since_box(new QCheckBox(QStringLiteral("From"))),
      since_edit(dateEdit(QDate::currentDate().addDays(-kSearchDays))),
      until_box(new QCheckBox(QStringLiteral("Until"))), until_edit(dateEdit(QDate::currentDate())),
      tab_box(new QComboBox), station_edit(new QLineEdit), search_button(new BlueButton(QStringLiteral("Search"))),
      group_edit(new QLineEdit(GroupStatistics::beforeLastBlank())), figure_box(new QComboBox),
      export_button(new BlueButton(QStringLiteral("Export Table..."))),
      folder_button(new BlueButton(QStringLiteral("Open Folder"))), message(new MessageText), table(new QTableView),
      plots(new QTabWidget), jv_plot(new OverlaidJVPlot), box_plot(new GroupBoxPlot),
      box_tools(new PlotTools({box_plot}, QStringLiteral("Distribution"), 0.75)), pce_plot(new NormalisedPcePlot),
      openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }), m_exportFolder(QDir::homePath())
{
    // The model has to be set before the selection model is connected further down, because
    // setModel gives the table a new selection model.
    table->setModel(&m_model);
    table->setSortingEnabled(true);
    table->sortByColumn(0, Qt::DescendingOrder); // newest first; a run's pixels keep their order
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    // Row height follows the font: a line spacing of 16 pixels gives rows of 22.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().lineSpacing() + 6);
    table->setWordWrap(false);
    // Column widths from the rows in sight: measuring thousands of rows' texts would hold the window up.
    table->horizontalHeader()->setResizeContentsPrecision(0);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(searchPanel());
    column->addWidget(comparePanel());
    column->addWidget(export_button);
    column->addWidget(folder_button);
    column->addWidget(message, 1);
    message->setMinimumHeight(6 * message->fontMetrics().lineSpacing());
    auto *logo = new ImageLabel(QStringLiteral(":/kavrin-logo"));
    logo->setMinimumHeight(120);
    column->addWidget(logo);
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(table);
    split->addWidget(plotPanel());
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({400, 600}); // in proportion: the table two fifths
    split->setChildrenCollapsible(false);

    // As the other tabs: the column scrolls on a small screen, the whole row on a narrow one.
    auto *row = new QWidget;
    auto *columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(ScrollingLayout::column(column, 280));
    columns->addWidget(split, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ScrollingLayout::whole(row));

    connect(search_button, &QPushButton::clicked, this, &ResultsView::search_signal);
    for (QLineEdit *edit : {label_edit, station_edit})
        connect(edit, &QLineEdit::returnPressed, this, &ResultsView::search_signal);
    connect(since_box, &QCheckBox::toggled, since_edit, &QWidget::setEnabled);
    connect(until_box, &QCheckBox::toggled, until_edit, &QWidget::setEnabled);
    // Sent when editing ends and not at each keystroke, so a half-typed expression is not tried as
    // a grouping.
    connect(group_edit, &QLineEdit::editingFinished, this, [this] { emit group_signal(group_edit->text()); });
    // Connected after comparePanel() has filled the box, so adding the first item, which changes
    // the current index, sends no figure_signal while the view is being built.
    connect(figure_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { emit figure_signal(figure_box->currentData().toString()); });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit select_signal(selectedRows()); });
    connect(table, &QTableView::doubleClicked, this, &ResultsView::openFolder);
    connect(export_button, &QPushButton::clicked, this, &ResultsView::exportChosen);
    connect(folder_button, &QPushButton::clicked, this, &ResultsView::openFolder);
}

QWidget *ResultsView::searchPanel()
{
    label_edit->setPlaceholderText(QStringLiteral("text in the label"));
    label_edit->setClearButtonEnabled(true);
    station_edit->setPlaceholderText(QStringLiteral("any station"));
    // Each item carries the tab's key as its data, and filter() reads that key, so the names shown
    // can change without touching the search.
    tab_box->addItem(QStringLiteral("Any"), QString());
    for (const auto &[key, name] : ResultsTableModel::tabs())
        tab_box->addItem(name, key);
    auto *panel = new QGroupBox;
    auto *form = new QFormLayout(panel);
    form->addRow(QStringLiteral("Label"), label_edit);
    form->addRow(since_box, since_edit);
    form->addRow(until_box, until_edit);
    form->addRow(QStringLiteral("Tab"), tab_box);
    form->addRow(QStringLiteral("Station"), station_edit);
    form->addRow(search_button);
    return panel;
}

QWidget *ResultsView::comparePanel()
{
    group_edit->setToolTip(QStringLiteral("A regular expression; its first bracket is the group (by default the "
                                          "label's text before its last blank: \"Batch A 7\" is in \"Batch A\")"));
    // The header is for the operator; the catalogue's name, such as "T80 (s)", is what
    // figure_signal sends and what showGroups looks up.
    for (const ResultsTableModel::Figure &figure : ResultsTableModel::figures())
        figure_box->addItem(figure.header, figure.catalogueName);
    auto *panel = new QGroupBox;
    auto *form = new QFormLayout(panel);
    form->addRow(QStringLiteral("Group by"), group_edit);
    form->addRow(QStringLiteral("Figure"), figure_box);
    return panel;
}

QWidget *ResultsView::plotPanel()
{
    auto *boxFrame = new QGroupBox;
    auto *boxLayout = new QVBoxLayout(boxFrame);
    boxLayout->addWidget(box_plot, 1);
    boxLayout->addWidget(box_tools, 0, Qt::AlignLeft);
    // Both are read at each call and not copied now, so a folder picked in exportChosen or a new
    // label text reaches the plots' tools as well.
    const auto folder = [this] { return m_exportFolder; };
    const auto name = [this] { return label_edit->text().trimmed(); };
    for (PlotTools *tools : {jv_plot->tools, box_tools, pce_plot->tools})
        tools->setSaveFields(folder, name);
    plots->addTab(jv_plot, QStringLiteral("J-V Curves"));
    plots->addTab(boxFrame, QStringLiteral("Distribution"));
    plots->addTab(pce_plot, QStringLiteral("Normalised PCE"));
    return plots;
}

ResultsCatalogue::Filter ResultsView::filter() const
{
    ResultsCatalogue::Filter filter;
    filter.label = label_edit->text().trimmed();
    // A box that is not ticked leaves its bound as the filter was created, whatever date the
    // disabled edit shows.
    if (since_box->isChecked())
        filter.since = since_edit->date().startOfDay();
    // The bound is the start of the following day: choosing 10 May gives 11 May at 00:00 local
    // time, so a run from the evening of the 10th lies before it.
    if (until_box->isChecked())
        filter.until = until_edit->date().addDays(1).startOfDay(); // the whole of that day
    filter.tab = tab_box->currentData().toString();
    filter.host = station_edit->text().trimmed();
    return filter;
}

void ResultsView::showDevices(const QVector<ResultsDevice> &devices)
{
    m_model.setDevices(devices);
    // Resetting the model drops the selection without a selectionChanged signal, so select_signal
    // will not come to replace the old devices' curves and traces. They are removed here instead.
    jv_plot->resetPlot();
    pce_plot->resetPlot();
}

void ResultsView::showGroups(const QString &figure, const QVector<ResultsGroup> &groups)
{
    const QVector<ResultsTableModel::Figure> &figures = ResultsTableModel::figures();
    const auto shown = std::find_if(figures.begin(), figures.end(), [&figure](const ResultsTableModel::Figure &f) {
        return f.catalogueName == figure;
    });
    // An unknown figure leaves the box plot, the figure box and the bold rows as they were.
    if (shown == figures.end())
        return;
    // The groups come in stored units. With a factor of 1/3600, for example, a stored 7200 s is
    // drawn as 2 h. The box's statistics and the single values must take the same factor, or the
    // points would not fit their box.
    const double scale = shown->quantity.perStored;
    QVector<GroupBoxPlot::Group> boxes;
    QSet<int> champions;
    for (const ResultsGroup &group : groups) {
        GroupBoxPlot::Group box{group.name, GroupStatistics::scaled(group.box, scale), {}, std::nullopt};
        for (double value : group.values)
            box.values << value * scale;
        if (group.champion) {
            // The champion's row turns bold even if it lacks this figure, but the plot gets a mark
            // only for a finite value. shownValue has already converted it, so it must not be
            // scaled again.
            champions.insert(*group.champion);
            const double value = ResultsTableModel::shownValue(m_model.devices().value(*group.champion), *shown);
            if (std::isfinite(value))
                box.champion = value;
        }
        boxes << box;
    }
    const int at = figure_box->findData(figure);
    if (at >= 0 && at != figure_box->currentIndex()) {
        // Without the blocker, setting the index would send figure_signal as if the operator had
        // chosen the figure, and ask for the groups again while they are being shown.
        const QSignalBlocker quiet(figure_box);
        figure_box->setCurrentIndex(at);
    }
    m_model.setChampions(champions);
    table->resizeColumnsToContents(); // a champion's bold text is wider
    // Cuts the unit off the header, since the plot takes it separately: "Name (unit)" becomes
    // "Name", and a header without brackets stays whole.
    const QString name = shown->header.section(QLatin1String(" ("), 0, 0);
    box_plot->showGroups(name, shown->quantity.unit, boxes);
}

void ResultsView::showCurves(const QVector<ResultsCurve> &curves)
{
    // The curves replace the earlier ones, so an empty list leaves the plot without any.
    jv_plot->resetPlot();
    for (const ResultsCurve &curve : curves)
        jv_plot->addDeviceCurve(curve.name, curve.colour, curve.reverse, curve.voltage, curve.current_density);
    jv_plot->resetView();
}

void ResultsView::showTraces(const QVector<ResultsTrace> &traces)
{
    pce_plot->resetPlot();
    for (const ResultsTrace &trace : traces)
        pce_plot->addDeviceCurve(trace.name, trace.colour, trace.reverse, trace.hours, trace.normalised);
    // The marks' keys after every device in the legend.
    for (const ResultsTrace &trace : traces) {
        // T80 is marked at 0.8 because the traces are normalised to their start. TS80 counts from
        // a later, stabilised point, so its level differs from trace to trace, and the mark needs
        // both the time and the level.
        if (trace.t80Hours)
            pce_plot->addMark(NormalisedPcePlot::Mark::T80, trace.colour, *trace.t80Hours, 0.8);
        if (trace.ts80Hours && trace.ts80Level)
            pce_plot->addMark(NormalisedPcePlot::Mark::TS80, trace.colour, *trace.ts80Hours, *trace.ts80Level);
    }
    pce_plot->resetView();
}

// Labels and paths are plain text, never markup.
void ResultsView::printMessage(const QString &text) { message->addText(text.toHtmlEscaped()); }

void ResultsView::printError(const QString &text) { message->addText(text.toHtmlEscaped(), QStringLiteral("r")); }

QVector<int> ResultsView::selectedRows() const
{
    QVector<QPair<int, int>> rows; // shown row, device row
    // The selection model lists rows in no promised order, so they are sorted by their place in
    // the table. If row 4 was picked before row 1, the device in row 1 still comes first.
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        rows << qMakePair(index.row(), m_model.deviceAt(index.row()));
    std::sort(rows.begin(), rows.end());
    QVector<int> devices;
    for (const auto &row : rows)
        devices << row.second;
    return devices;
}

QVector<QStringList> ResultsView::shownTable() const
{
    // Row 0 holds the headers, so table row r goes to r + 1. The cells are the texts on screen, in
    // the current sort order and with the figures rounded as shown.
    QVector<QStringList> rows(m_model.rowCount() + 1);
    for (int c = 0; c < m_model.columnCount(); ++c)
        rows[0] << m_model.headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < m_model.rowCount(); ++r) {
        for (int c = 0; c < m_model.columnCount(); ++c)
            rows[r + 1] << m_model.index(r, c).data().toString();
    }
    return rows;
}

void ResultsView::exportChosen()
{
    const QString name = label_edit->text().trimmed();
    // The label searched for starts the suggested name: "Batch A" gives "Batch A Results.csv", and
    // an empty label gives "Results.csv".
    const QString suggested =
        QDir(m_exportFolder).filePath((name.isEmpty() ? QString() : name + QLatin1Char(' ')) + "Results.csv");
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Table"), suggested,
                                                      QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    // Remembered only once a file is chosen, so cancelling keeps the earlier folder. The view
    // itself writes nothing; the receiver of export_signal gets the path.
    m_exportFolder = QFileInfo(path).absolutePath();
    emit export_signal(path);
}

void ResultsView::openFolder()
{
    // Goes by the current cell and not the selection, so with several rows selected one folder
    // opens. The -1 covers both a table without a current cell and a row without a device.
    const int device = table->currentIndex().isValid() ? m_model.deviceAt(table->currentIndex().row()) : -1;
    if (device < 0) {
        printError(QStringLiteral("Select a device to open its run's folder"));
        return;
    }
    const QString folder = m_model.devices().at(device).figures.run.folder;
    // The folder is the path stored with the run, which may have been measured on another station,
    // so it is checked here before the desktop is asked to open it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        printError(QStringLiteral("The run's folder \"%1\" is not on this computer").arg(folder));
        return;
    }
    if (!openUrl(QUrl::fromLocalFile(folder)))
        printError(QStringLiteral("The run's folder \"%1\" could not be opened").arg(folder));
}
