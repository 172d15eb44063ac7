#include "views/TabView.h"

#include "widgets/ScrollingLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

TabView::TabView(const QString &saveKind, QWidget *parent)
    : QWidget(parent), controls(new Controls), system(new SystemSettings), device(new DeviceSettings),
      save(new SaveDataSettings(saveKind)), message(new MessageText),
      logo(new ImageLabel(QStringLiteral(":/kavrin-logo")))
{
    connect(controls->start_button, &QPushButton::clicked, this, &TabView::start_signal);
    connect(controls->stop_button, &QPushButton::clicked, this, &TabView::stop_signal);
    connect(controls->save_button, &QPushButton::clicked, this, &TabView::profile_save_signal);
    connect(controls, &Controls::profile_signal, this, &TabView::profile_signal);
    connect(controls, &Controls::delete_signal, this, &TabView::delete_signal);
    connect(system->refresh_button, &QPushButton::clicked, this, &TabView::refresh_signal);
    connect(system->address_box, &QComboBox::editTextChanged, this, [this] {
        if (system->isEnabled())
            controls->enableStart(system->hasAddress());
    });
    connect(save, &SaveDataSettings::directory_signal, this, &TabView::directory_signal);
    // The voltage source is a choice only when the operator switches pixels by hand.
    connect(device->switching_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int switching) { system->setSMUEnabled(switching == 1); });
}

void TabView::buildLayout(const QList<QWidget *> &measurementPanels, QWidget *plot, QWidget *rightTop,
                          bool rightTopStretches)
{
    m_measurementPanels = measurementPanels;
    auto *settingsColumn = new QVBoxLayout;
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    for (QWidget *panel : QList<QWidget *>{controls, system, device} + measurementPanels + QList<QWidget *>{save})
        settingsColumn->addWidget(panel);
    settingsColumn->addStretch(1);

    auto *infoColumn = new QVBoxLayout;
    infoColumn->setContentsMargins(0, 0, 0, 0);
    // Squeezed by a small screen, the figures and messages keep a few lines each and the column scrolls.
    const int lines = message->fontMetrics().lineSpacing();
    if (rightTop) {
        infoColumn->addWidget(rightTop, rightTopStretches ? 1 : 0);
        rightTop->setMinimumHeight(std::max(rightTop->minimumSizeHint().height(), 8 * lines));
    }
    infoColumn->addWidget(message, 1);
    message->setMinimumHeight(6 * lines);
    infoColumn->addWidget(logo);
    logo->setMinimumHeight(150);

    // The columns scroll on a small screen; the plot takes the room left. On a screen too narrow
    // even for that, the whole tab scrolls sideways.
    auto *row = new QWidget;
    auto *columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(ScrollingLayout::column(settingsColumn, 280));
    columns->addWidget(plot, 1);
    columns->addWidget(
        ScrollingLayout::column(infoColumn, 330)); // a figure with its unit ("Pmax: 14.59 mW.cm-2") on one line
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ScrollingLayout::whole(row));
}

void TabView::exportsFromTheSaveFields(const QList<PlotTools *> &tools)
{
    for (PlotTools *plotTools : tools)
        plotTools->setSaveFields([this] { return save->directory->text(); }, [this] { return save->device->text(); });
}

void TabView::setProfiles(const QStringList &profile_list, const QString &profile_name)
{
    controls->setProfiles(profile_list, profile_name);
}

void TabView::printMessage(const QString &text)
{
    message->addText(text);
    emit printed(text, false);
}

// A red line is HTML; an error's text is plain, often with a path or the instrument's words in it.
void TabView::printError(const QString &text)
{
    message->addText(text.toHtmlEscaped(), QStringLiteral("r"));
    emit printed(text, true);
}

void TabView::printWarning(const QString &text)
{
    message->addText(text.toHtmlEscaped(), QStringLiteral("r"));
    emit warned(text);
}

void TabView::enableUI(bool enabled)
{
    controls->enableUI(enabled);
    for (QWidget *panel : QList<QWidget *>{system, device, save} + m_measurementPanels)
        panel->setEnabled(enabled);
}

void TabView::setAddresses(const DeviceAddressMap &addresses)
{
    controls->enableStart(system->setAddresses(addresses));
}

void TabView::setDirectory(const QString &directory) { save->setDirectory(directory); }

void TabView::setLabel(const QString &label) { save->device->setText(label); }

void TabView::showProgress(const QString &text, double fraction)
{
    controls->showProgress(text, fraction);
    emit progressShown(text, fraction);
}

void TabView::clearProgress() { controls->clearProgress(); }
