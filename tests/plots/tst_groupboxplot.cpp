#include "plots/GroupBoxPlot.h"

#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>

// Groups shown as boxes with their devices' points over them and their champions ringed; each
// group's name under its box.
class TestGroupBoxPlot : public QObject
{
    Q_OBJECT

private slots:
    void boxesPointsAndChampions();
};

void TestGroupBoxPlot::boxesPointsAndChampions()
{
    GroupBoxPlot plot;
    plot.resize(600, 400);
    const QVector<GroupBoxPlot::Group> groups = {
        {"Batch A", {3, 12.5, 13, 13.5, 12, 14, {}}, {12, 14, 13}, 14.0},
        {"Batch B", {2, 10.625, 12.25, 13.875, 9, 15.5, {}}, {15.5, 9}, 15.5},
        {"Reference", {1, 16, 16, 16, 16, 16, {}}, {16}, std::nullopt},
    };
    plot.showGroups("FF", "%", groups);
    QCOMPARE(plot.groups().size(), 3);
    QCOMPARE(plot.axisTitle(QwtPlot::yLeft).text().startsWith("FF"), true);
    QList<QwtPlotCurve *> curves;
    for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotCurve))
        curves << static_cast<QwtPlotCurve *>(item);
    QCOMPARE(curves.size(), 2);
    QCOMPARE(int(curves[0]->dataSize()), 6); // every device
    QCOMPARE(int(curves[1]->dataSize()), 2); // a champion in two groups
    // Each ring on its champion's own point.
    QCOMPARE(curves[1]->sample(0), curves[0]->sample(1));
    QCOMPARE(curves[1]->sample(1), curves[0]->sample(3));
    const QwtScaleDraw *names = plot.axisScaleDraw(QwtPlot::xBottom);
    QCOMPARE(names->label(1).text(), QString("Batch B"));
    QCOMPARE(names->label(0.5).text(), QString());
    QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotUserItem + 1).size(), 1);
    plot.showGroups("PCE", "%", groups.mid(0, 1)); // the boxes replaced, not added
    QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotUserItem + 1).size(), 1);
    QCOMPARE(int(curves[0]->dataSize()), 3);
}

QTEST_MAIN(TestGroupBoxPlot)
#include "tst_groupboxplot.moc"
