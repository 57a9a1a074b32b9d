#pragma once

#include <string>
#include <vector>

#include "app/SettingsFile.h"

// The main window's communication and general settings, with their built-in defaults.
struct CMainSettings {
  // -1: let the window system place the window.
  int mainWindowX = -1;
  int mainWindowY = -1;
  int mainWindowWidth = -1;
  int mainWindowHeight = -1;

  int commPort = 0;  // 0: no port chosen yet
  int baudRate = 0;
  int modbusAddress = 0;
  // The line echoes every request (an RS-485 adapter with its echo on); checked on connect.
  bool lineEcho = false;

  std::string openDirectory;
  std::string saveDirectory;
  bool showHistory = false;

  bool setFactoryDefaultsAlsoClearsMTs = false;
  bool setFactoryDefaultsAlsoSaveNV = false;
  bool setFactoryDefaultsAlsoColdStart = false;
  bool coldStartAlsoSaveNV = false;

  // Seconds.
  double saveNVDuration = 53.0;
  double saveNVTimeoutDuration = 8.0;
  double coldStartDuration = 8.0;
  double restoreFactoryDefaultsDuration = 5.0;
  double eraseAllMotionTasksDuration = 10.0;

  std::vector<int> extraPDIDs;  // ascending, kept as the "ExtraPDIDs" list
  bool packetDecodeShow = false;  // the packet decode window was open at the last exit
  bool useFastDriveUpload = true;
  bool doNotLogPollingThreads = true;

  // Milliseconds.
  int setMotionTaskDelay = 400;
  int getNextDataPkgDelay = 200;
  int downloadFWRequestDelay = 20000;

  // Only a user adding them to the file sets these; the tool never writes them.
  bool allowMotorDatabaseEditor = false;
  bool forcePortDefined = false;
  int commportRetries = 3;
  int numberBackupLevels = 9;

  // Loads or saves the keys in the main window's order. The window group (window placement,
  // port, directories, flags, durations, PDID list) is skipped when reloading after the
  // options dialog; the read-only keys are only ever loaded.
  void ExchangeMainSettings(CSettingsFile& file, bool save, bool skipWindowGroup);
  // Forces the ranged settings into their ranges.
  void Clamp();

  bool operator==(const CMainSettings&) const = default;
};

// Defaults, then every key from the file, then the ranges forced.
CMainSettings LoadMainSettings(CSettingsFile& file);
