#pragma once

// Entry points of the diagnostics, configuration summary, variable browser and query/edit
// windows for the main window's menus and navigation.

class CDriveApi;
class CDriveBase;
class CDriveSettings;
class CSettingsStore;
class QStackedWidget;
class QWidget;

// The pages of the right pane: made on first use and kept in pages, then brought forward.
void ShowDiagnosticsPage(QStackedWidget& pages, CDriveApi& drive);
void ShowConfigSummaryPage(QStackedWidget& pages, CDriveBase& drive, CSettingsStore* settings);
// The summary page lets go of its drive (its read ends), before that drive goes.
void LeaveConfigSummaryPage(QStackedWidget& pages);

// The modeless tool windows, one of each; a second request brings the open one forward.
// The snapshot, when it holds the drive's PDIDs, spares the browser asking the drive for its list.
void OpenVariableBrowser(QWidget& frame, CDriveApi& drive, CSettingsStore* settings, const CDriveSettings* snapshot);
// fullForm: presets and tracking ("Query and Edit Parameters"); the short form is
// "Edit Parameters". Both share one window.
void OpenQueryAndEdit(QWidget& frame, CDriveApi& drive, CSettingsStore* settings, int portNumber, bool fullForm);

// Before the drive these windows use is closed, replaced or destroyed: stops their work and
// closes them (their settings are stored first).
void CloseDriveWindows(QWidget& frame, QStackedWidget& pages);
