/*
 * Copies the five operation durations and the four step flags out of the main settings into an
 * OperationSettings, in that aggregate's member order. StoreOperationChoices writes back only the
 * four flags; the durations stay as they were.
 */
#include "app/OperationSettingsOf.h"

OperationSettings OperationSettingsOf(const CMainSettings& s) {
  return {s.saveNVDuration,
          s.saveNVTimeoutDuration,
          s.coldStartDuration,
          s.restoreFactoryDefaultsDuration,
          s.eraseAllMotionTasksDuration,
          s.setFactoryDefaultsAlsoClearsMTs,
          s.setFactoryDefaultsAlsoSaveNV,
          s.setFactoryDefaultsAlsoColdStart,
          s.coldStartAlsoSaveNV};
}

void StoreOperationChoices(const OperationSettings& choices, CMainSettings& s) {
  s.setFactoryDefaultsAlsoClearsMTs = choices.setFactoryDefaultsAlsoClearsMTs;
  s.setFactoryDefaultsAlsoSaveNV = choices.setFactoryDefaultsAlsoSaveNV;
  s.setFactoryDefaultsAlsoColdStart = choices.setFactoryDefaultsAlsoColdStart;
  s.coldStartAlsoSaveNV = choices.coldStartAlsoSaveNV;
}
