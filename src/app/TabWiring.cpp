/*
 * Connects view signals to presenter slots in layers: the J-V overload calls the measurement one,
 * which calls the base one, so a single call for the most derived pair makes all its connections.
 * The results overload stands apart and connects only its own signals. Each call adds connections,
 * so a pair wired twice would handle each request twice.
 */
#include "app/TabWiring.h"

#include "presenters/JVPresenter.h"
#include "presenters/ResultsPresenter.h"
#include "views/JVView.h"
#include "views/ResultsView.h"

namespace TabWiring {

void wire(TabView &view, TabPresenter &presenter)
{
    // Qt drops a connection when either end is destroyed, so nothing has to be disconnected by
    // hand.
    QObject::connect(&view, &TabView::start_signal, &presenter, &TabPresenter::startMeasurement);
    QObject::connect(&view, &TabView::stop_signal, &presenter, &TabPresenter::stopMeasurement);
    QObject::connect(&view, &TabView::refresh_signal, &presenter, &TabPresenter::askForDeviceRefresh);
    QObject::connect(&view, &TabView::profile_signal, &presenter, &TabPresenter::loadSettings);
    QObject::connect(&view, &TabView::profile_save_signal, &presenter, &TabPresenter::saveUnderNewName);
    QObject::connect(&view, &TabView::delete_signal, &presenter, &TabPresenter::deleteProfile);
    QObject::connect(&view, &TabView::directory_signal, &presenter, &TabPresenter::updateDirectory);
}

void wire(MeasurementView &view, MeasurementPresenter &presenter)
{
    // The casts select the TabView overload; without them the call would resolve to this same
    // function and recurse without end.
    wire(static_cast<TabView &>(view), static_cast<TabPresenter &>(presenter));
    QObject::connect(&view, &MeasurementView::data_save_signal, &presenter, &MeasurementPresenter::saveData);
    QObject::connect(&view, &MeasurementView::pixel_switch_answered, &presenter,
                     &MeasurementPresenter::pixelSwitchAnswered);
}

void wire(JVView &view, JVPresenter &presenter)
{
    // The measurement overload already wires the base signals. Calling the base overload here as
    // well would make one start_signal call startMeasurement twice.
    wire(static_cast<MeasurementView &>(view), static_cast<MeasurementPresenter &>(presenter));
    QObject::connect(&view, &JVView::copy_signal, &presenter, &JVPresenter::copyFigures);
}

void wire(ResultsView &view, ResultsPresenter &presenter)
{
    QObject::connect(&view, &ResultsView::search_signal, &presenter, &ResultsPresenter::search);
    QObject::connect(&view, &ResultsView::select_signal, &presenter, &ResultsPresenter::select);
    QObject::connect(&view, &ResultsView::group_signal, &presenter, &ResultsPresenter::groupBy);
    QObject::connect(&view, &ResultsView::figure_signal, &presenter, &ResultsPresenter::showFigure);
    QObject::connect(&view, &ResultsView::export_signal, &presenter, &ResultsPresenter::exportTable);
}

} // namespace TabWiring
