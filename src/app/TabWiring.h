#pragma once

class JVPresenter;
class JVView;
class MeasurementPresenter;
class MeasurementView;
class ResultsPresenter;
class ResultsView;
class TabPresenter;
class TabView;

// Every request a tab's view makes, connected to its presenter: the views only emit signals.
namespace TabWiring {

// Start, Abort, the address refresh, the profile chooser and buttons, the save folder.
void wire(TabView &view, TabPresenter &presenter);
// That, Save Data and the answers to the "Change Pixel" prompt.
void wire(MeasurementView &view, MeasurementPresenter &presenter);
// That and Copy Figures.
void wire(JVView &view, JVPresenter &presenter);
// Search, the selection, the group pattern, the figure compared and the table's export.
void wire(ResultsView &view, ResultsPresenter &presenter);

} // namespace TabWiring
