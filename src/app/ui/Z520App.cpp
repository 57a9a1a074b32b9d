/*
 * Turns the desktop program's command line into AppOptions, replaces Qt's fatal abort for a
 * missing display with one readable line, and writes the help document from the program's
 * resources into the data folder. ParseArguments is static and runs first. Its AppOptions is then
 * moved into a CZ520App, which fixes the data folder once in its constructor and derives the help
 * and settings paths from it. ExtractHelpFile compares the bundled document with the copy on disk
 * and rewrites that copy atomically only when the two differ.
 */
#include "app/ui/Z520App.h"

#include <QCommandLineParser>
#include <QFile>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "base/AtomicFile.h"
#include "app/DataFolder.h"
#include "app/ui/ShowWindow.h"

namespace {

constexpr const char* kHelpResource = ":/help/Z520OCTools.html";
constexpr const char* kHelpFileName = "Z520OCTools.html";

constexpr const char* kNoDisplayMessage =
    "z520octools: cannot open a display (DISPLAY is not set or its X server cannot be reached). "
    "Run it on a desktop, or without one as: xvfb-run -a z520octools --simulate; "
    "the command-line tool z520ctl needs no display.";

// Qt reports the missing display, then the missing platform plugin, as fatal messages.
bool IsDisplayFailure(const QString& message) {
  // Substrings are matched in any letter case, so every message with either phrase counts, whether
  // a warning or fatal; the handler decides by the message type.
  return message.contains("could not connect to display", Qt::CaseInsensitive) ||
         message.contains("Qt platform plugin", Qt::CaseInsensitive);
}

// The handler that was current before ours; every message that is not a display failure is passed
// on to it, so normal logging keeps working.
QtMessageHandler g_previousHandler = nullptr;

void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (IsDisplayFailure(message)) {
    // The plugin's own warnings come first; only the fatal one ends the program.
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    std::fflush(stderr);
    // _Exit ends the process at once, without atexit handlers or a stdio flush, which is why
    // stderr is flushed by hand just before.
    std::_Exit(1);
  }
  if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
}

}  // namespace

// Keeps the handler that was current so NoDisplayHandler can forward to it.
void InstallNoDisplayHandler() { g_previousHandler = qInstallMessageHandler(NoDisplayHandler); }

bool CZ520App::ParseArguments(const QStringList& arguments, AppOptions& options, QString& message) {
  // "-inhouse" is an old-style single-dash word that Qt's parser would read as short options.
  QStringList rest;
  for (const QString& argument : arguments) {
    // Only the whole word is taken, in any letter case: "-INHOUSE" sets the flag, while
    // "-inhouse2" goes on to the parser, which rejects it as an unknown option.
    if (argument.compare("-inhouse", Qt::CaseInsensitive) == 0)
      options.inHouse = true;
    else
      rest << argument;
  }
  QCommandLineParser parser;
  parser.setApplicationDescription("Commissioning and configuration of Z520 servo drives.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption simulate("simulate", "Talk to a simulated drive started inside the program.");
  const QCommandLineOption dataDir("data-dir", "Folder for settings, logs and records.", "DIR");
  const QCommandLineOption portDevice("port-device", "Use PATH for port N in this run.", "N=PATH");
  const QCommandLineOption show("show", "Open WINDOW[:TAB] once the drive answers (--show help lists them).", "WINDOW");
  parser.addOptions({simulate, dataDir, portDevice, show});
  // The parser takes the first word for the program name.
  if (!parser.parse(QStringList{"z520octools"} + rest)) {
    // A parse error gives the reason followed by the full help text.
    message = parser.errorText() + "\n\n" + parser.helpText();
    return false;
  }
  // Help and version also return false, with the text to print in message, so the caller treats
  // them like a stop.
  if (parser.isSet("help")) {
    message = parser.helpText();
    return false;
  }
  if (parser.isSet("version")) {
    message = "Z520 OC Tools 0.1";
    return false;
  }
  if (parser.isSet(show)) {
    options.show = parser.value(show);
    if (!IsShowableWindow(options.show)) {
      // For "--show help" the text begins "--show:", for an unknown name such as Foo it begins
      // "Unknown window 'Foo':"; both then list ShowableWindows() joined by commas.
      message = QString("%1: the windows --show opens are %2 (with :TAB, a tab's number or title)")
                    .arg(options.show == "help" ? QString("--show") : "Unknown window '" + options.show + "'",
                         ShowableWindows().join(", "));
      return false;
    }
  }
  options.simulate = parser.isSet(simulate);
  if (parser.isSet(dataDir)) options.dataDir = parser.value(dataDir).toStdString();
  // Each --port-device is kept as raw "N=PATH" text in command-line order; it is neither split nor
  // checked here.
  for (const QString& mapping : parser.values(portDevice)) options.portDevices.push_back(mapping.toStdString());
  return true;
}

// m_dataFolder can be built from m_options because members are initialised in declaration order
// and m_options comes first; the leading :: picks the free DataFolder function, not the member of
// the same name.
CZ520App::CZ520App(AppOptions options) : m_options(std::move(options)), m_dataFolder(::DataFolder(m_options.dataDir)) {}

std::filesystem::path CZ520App::HelpFilePath() const { return m_dataFolder / kHelpFileName; }

std::filesystem::path CZ520App::SettingsPath() const { return SettingsFilePath(m_dataFolder); }

bool CZ520App::ExtractHelpFile(QString& error) const {
  QFile resource(kHelpResource);
  if (!resource.open(QIODevice::ReadOnly)) {
    error = "The help document is missing from the program.";
    return false;
  }
  const QByteArray content = resource.readAll();
  // A copy left by an older version of the program would show its old manual.
  const auto path = HelpFilePath();
  QFile existing(QString::fromStdString(path.string()));
  // A copy whose bytes equal the resource is left untouched; a missing or unreadable copy falls
  // through to a rewrite.
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) return true;
  // The replacement is atomic, so when it fails any earlier copy stays as it was.
  const std::error_code ec =
      ReplaceFileAtomically(path, std::string_view(content.constData(), static_cast<size_t>(content.size())));
  if (ec) {
    error = QString("Unable to create the help file %1: %2")
                .arg(QString::fromStdString(path.string()), QString::fromStdString(ec.message()));
    return false;
  }
  return true;
}
