// z520octools: the desktop program.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

#include "app/ui/MainFrame.h"
#include "app/ui/ShowWindow.h"
#include "app/ui/WindowPalette.h"
#include "app/SettingsFile.h"
#include "app/ui/Z520App.h"

int main(int argc, char** argv) {
  Q_INIT_RESOURCE(resources);
  InstallNoDisplayHandler();
  QApplication application(argc, argv);
  QApplication::setApplicationName("Z520 OC Tools");
  QApplication::setApplicationVersion("0.1");
  QApplication::setOrganizationName("Z520");
  // The desktop entry's name lets Wayland and the task bar match the window to it.
  QApplication::setDesktopFileName("org.z520.octools");
  QApplication::setWindowIcon(QIcon(":/pictures/z520octools.png"));

  AppOptions options;
  QString message;
  // Arguments after the program name; when they are not usable the message goes to standard output
  // and the program ends before any window exists.
  if (!CZ520App::ParseArguments(QApplication::arguments().mid(1), options, message)) {
    std::fprintf(stdout, "%s\n", message.toLocal8Bit().constData());
    // Status 2 when the message names an unknown option, an unknown window or a missing value; 0
    // for any other message.
    return message.contains("Unknown option") || message.contains("Unknown window") || message.contains("Missing value") ? 2 : 0;
  }
  CZ520App app(options);
  {
    CSettingsFile settings;
    settings.Load(app.SettingsPath());
    ApplyWindowPalette(settings);
  }
  CMainFrame frame(app);
  frame.show();
  if (!options.show.isEmpty()) ShowWindowWhenReady(frame, options.show);
  return QApplication::exec();
}
