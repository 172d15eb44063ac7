/*
 * Puts the J-V settings, the plot and the text results together in one tab and passes calls on to
 * them. Settings are spread over four panels that share one record, with the system, device and
 * save panels coming from outside this class. For a sweep, addCurve() must come before plotData(),
 * which draws on the curve started last.
 */
#include "views/JVView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

JVView::JVView(QWidget *parent)
    : MeasurementView(parent), jv_settings(new IVSettings), jv_plot(new JVPlot), jv_result(new ResultText),
      copy_button(new QToolButton)
{
    copy_button->setText(QStringLiteral("Copy Figures"));
    copy_button->setToolTip(QStringLiteral("Copy every pixel's figures as a table, to paste into a spreadsheet"));
    copy_button->setAutoRaise(true);
    // The button only announces the wish to copy; copyToClipboard() expects the finished text from
    // its caller.
    connect(copy_button, &QToolButton::clicked, this, &JVView::copy_signal);
    auto *results = new QWidget;
    auto *layout = new QVBoxLayout(results);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives the text the spare height and leaves the button at its own size.
    layout->addWidget(jv_result, 1);
    layout->addWidget(copy_button, 0, Qt::AlignRight);
    buildLayout({jv_settings}, jv_plot, results, true);
    exportsFromTheSaveFields({jv_plot->tools});
}

SettingsRecord JVView::getSettings()
{
    // The panels add their own sections to the same record, so a panel left out here would be
    // missing from what is saved.
    SettingsRecord record;
    system->getSettings(record);
    jv_settings->getSettings(record);
    device->getSettings(record);
    save->getSettings(record);
    return record;
}

void JVView::setSettings(const SettingsRecord &profile)
{
    system->setSettings(profile);
    jv_settings->setSettings(profile);
    device->setSettings(profile);
    save->setSettings(profile);
}

void JVView::resetPlot()
{
    jv_plot->resetPlot();
    jv_plot->resetView();
}

void JVView::addCurve(const SweepId &id) { jv_plot->addCurve(id); }

void JVView::plotData(const SweepData &sweep) { jv_plot->updatePlot(sweep); }

void JVView::resetResults() { jv_result->clear(); }

void JVView::updateResults(const SweepId &id, const QVector<QPair<QString, QString>> &figures)
{
    // The heading, figures and blank line are separate paragraphs, so blocks of successive sweeps
    // stay apart until resetResults() clears them.
    jv_result->append(QStringLiteral("<u>Pixel %1</u>").arg(id.text()));
    for (const auto &figure : figures)
        jv_result->append(figure.first + QStringLiteral(": ") + figure.second);
    jv_result->append(QString());
}

void JVView::copyToClipboard(const QString &text) { QGuiApplication::clipboard()->setText(text); }
