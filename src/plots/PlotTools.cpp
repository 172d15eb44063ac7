#include "plots/PlotTools.h"

#include "plots/PlotExport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>

namespace {

QToolButton *flatButton(const QString &text, const QString &tip)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

PlotTools::PlotTools(const QList<PlotBase *> &plots, const QString &name, const QSizeF &sizeMm, QWidget *parent)
    : QWidget(parent), reset_button(flatButton(QStringLiteral("Reset View"),
                                               QStringLiteral("Show all the data again (or double-click the plot)"))),
      export_button(flatButton(QStringLiteral("Export..."), QStringLiteral("Save the plot as a PNG, SVG or PDF file"))),
      m_plots(plots), m_name(name), m_sizeMm(sizeMm)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(reset_button);
    layout->addWidget(export_button);
    connect(reset_button, &QToolButton::clicked, this, [this] {
        for (PlotBase *plot : m_plots)
            plot->autoRange();
    });
    connect(export_button, &QToolButton::clicked, this, &PlotTools::exportChosen);
}

std::optional<QString> PlotTools::exportTo(const QString &path) const
{
    return PlotExport::write(QList<QwtPlot *>(m_plots.begin(), m_plots.end()), path, m_sizeMm);
}

void PlotTools::exportChosen()
{
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Plot"), m_name + QStringLiteral(".png"),
                                                PlotExport::fileFilter(), &filter);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty()) // the format chosen in the dialog: "... (*.svg)"
        path += filter.section(QLatin1String("(*"), 1).chopped(1);
    if (const auto problem = exportTo(path))
        QMessageBox::warning(this, QStringLiteral("Export Plot"),
                             QStringLiteral("The plot could not be written to %1: %2").arg(path, *problem));
}
