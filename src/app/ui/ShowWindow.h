#pragma once

#include <QString>
#include <QStringList>

class CMainFrame;

// `z520octools --show WINDOW[:TAB]` opens one window or page at start, once the drive
// answers: for going straight to the scope, and for scripts/screenshots.sh, which takes the
// manual's pictures this way. TAB is a tab's number (from 1) or its title.
QStringList ShowableWindows();
bool IsShowableWindow(const QString& nameWithTab);
// The menu command that opens a window ("Digital Software Oscilloscope" for "scope"); empty
// for the pages of the navigation tree.
QString MenuTextOfWindow(const QString& name);

// Opens the window when the drive has answered (or after a while without one), then writes
// "shown 0xID TITLE" on stdout with the window's X window id.
void ShowWindowWhenReady(CMainFrame& frame, const QString& nameWithTab);
