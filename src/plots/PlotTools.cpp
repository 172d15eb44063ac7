/*
 * Builds the row of buttons and carries an export from the menu to the file. The menu entry fixes
 * the width, the dialog starts from suggestedPath, and exportTo passes the plots to PlotExport; a
 * problem ends in a warning box. The folder and label are fetched through callbacks at each
 * export, so they follow their source, and until setSaveFields is called the plot name alone is
 * suggested.
 */
#include "plots/PlotTools.h"

#include "plots/PlotExport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>

namespace {

// The button has no parent yet; adding it to the layout gives it to the PlotTools widget.
QToolButton *flatButton(const QString &text, const QString &tip)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // Reachable with the Tab key, while a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

PlotTools::PlotTools(const QList<PlotBase *> &plots, const QString &name, double aspect, QWidget *parent)
    : QWidget(parent), reset_button(flatButton(QStringLiteral("Reset View"),
                                               QStringLiteral("Show all the data again (or double-click the plot)"))),
      export_button(flatButton(QStringLiteral("Export"), QStringLiteral("Save the plot as a PNG, SVG or PDF file"))),
      m_plots(plots), m_name(name), m_aspect(aspect)
{
    auto *menu = new QMenu(export_button);
    menu->addAction(QStringLiteral("Single column (8.5 cm)..."), this, [this] { exportChosen(kSingleColumnMm); });
    menu->addAction(QStringLiteral("Double column (17.5 cm)..."), this, [this] { exportChosen(kDoubleColumnMm); });
    export_button->setMenu(menu);
    export_button->setPopupMode(QToolButton::InstantPopup);
    auto *zoomNote = new QLabel(QStringLiteral("Right-drag: zoom"));
    zoomNote->setEnabled(false); // a hint, in the muted colour
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(reset_button);
    layout->addWidget(export_button);
    layout->addSpacing(6);
    layout->addWidget(zoomNote);
    connect(reset_button, &QToolButton::clicked, this, [this] {
        // The plots are held as plain pointers, so they must still exist when the button is
        // clicked.
        for (PlotBase *plot : m_plots)
            plot->autoRange();
    });
}

void PlotTools::setSaveFields(std::function<QString()> directory, std::function<QString()> label)
{
    m_directory = std::move(directory);
    m_label = std::move(label);
}

QString PlotTools::suggestedPath() const
{
    const QString label = m_label ? m_label().trimmed() : QString();
    // Label "A1" with name "J-V" gives "A1 J-V.png"; a blank label gives "J-V.png".
    const QString name = (label.isEmpty() ? m_name : label + QLatin1Char(' ') + m_name) + QStringLiteral(".png");
    const QString directory = m_directory ? m_directory() : QString();
    // A folder that is empty or does not exist is dropped, leaving a bare file name.
    return directory.isEmpty() || !QFileInfo(directory).isDir() ? name : QDir(directory).filePath(name);
}

std::optional<QString> PlotTools::exportTo(const QString &path, double widthMm) const
{
    // Copied into a new list because a QList of PlotBase pointers does not convert to one of
    // QwtPlot pointers. At aspect 0.6, a width of 85 mm makes each plot 51 mm high.
    return PlotExport::write(QList<QwtPlot *>(m_plots.begin(), m_plots.end()), path,
                             QSizeF(widthMm, widthMm * m_aspect));
}

void PlotTools::exportChosen(double widthMm)
{
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Plot"), suggestedPath(),
                                                PlotExport::fileFilter(), &filter);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // From "SVG drawing (*.svg)" the section after "(*" is ".svg)", and chopping one character
    // leaves ".svg".
    if (QFileInfo(path).suffix().isEmpty()) // the format chosen in the dialog: "... (*.svg)"
        path += filter.section(QLatin1String("(*"), 1).chopped(1);
    if (const auto problem = exportTo(path, widthMm))
        QMessageBox::warning(this, QStringLiteral("Export Plot"),
                             QStringLiteral("The plot could not be written to %1: %2").arg(path, *problem));
}
