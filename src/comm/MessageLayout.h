#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "comm/DriveMessages.h"

// Shared by the message builders and parsers; not for other modules.
namespace message_layout {

inline constexpr size_t kCrcBytes = 2;

inline constexpr FunctionInfo kFunctions[] = {
    {function::kRead, "Read", {9, 0, WaitKind::kNone}, "Read PDID %d"},
    {function::kWrite, "Write", {8, 0, WaitKind::kNone}, "Write PDID %d"},
    {function::kExecuteCommand, "Execute Command", {}, ""},
    {function::kReadFullDescription, "Read Full Description", {72, 0, WaitKind::kNone}, "Read Full Description %d"},
    {function::kCommandStatus, "Command Status", {6, 0, WaitKind::kNone}, "Get Command Status"},
    {function::kReadListOfIndices, "Read List of Indices", {2, 1, WaitKind::kNone}, "Read List Indices"},
    {function::kDownloadRequest, "Download Request", {4, 0, WaitKind::kFirmwareRequest}, "Download FW Request"},
    {function::kDownload, "Download", {6, 0, WaitKind::kNone}, "Download"},
    {function::kReadString, "Read String", {2, 1, WaitKind::kNone}, "Read String %d"},
    {function::kWriteString, "Write String", {4, 0, WaitKind::kNone}, "Write String"},
};

inline constexpr SubCommandInfo kSubCommands[] = {
    {command::kSaveToNonVolatile, "Save to non-volatile", false, {}, ""},
    {command::kLoadFromNonVolatile, "Load from non-volatile", true, {5, 0, WaitKind::kNone}, "Upload NV"},
    {command::kSetFactoryDefaults, "Set factory defaults", true, {5, 0, WaitKind::kNone}, "Set Factory Defaults"},
    {command::kGetStatusVariables, "Get Status Variables", true, {63, 0, WaitKind::kNone}, "Get Status Variables"},
    {command::kSetMotionTask, "Set motion task", true, {5, 0, WaitKind::kSetMotionTask}, "Set Motion Task"},
    {command::kGetMotionTask, "Get motion task", true, {49, 0, WaitKind::kNone}, "Get Motion Task"},
    {command::kClearAllMotionTasks, "Clear all motion tasks", true, {7, 0, WaitKind::kNone}, "Erase All Motion Tasks"},
    {command::kEnableDrive, "Enable drive", true, {5, 0, WaitKind::kNone}, "Enable Drive"},
    {command::kDisableDrive, "Disable drive", true, {5, 0, WaitKind::kNone}, "Disable Drive"},
    {command::kColdStartDrive, "Cold start drive", true, {5, 0, WaitKind::kNone}, "Cold Start"},
    {command::kResetFaultsAndWarnings, "Reset faults and warnings", true, {5, 0, WaitKind::kNone},
     "Reset Faults And Warnings"},
    {command::kSendControlVariables, "Send control variables", false, {}, ""},
    {command::kScopeConfig, "Scope config", true, {5, 0, WaitKind::kNone}, "Scope Config"},
    {command::kScopeTrigger, "Scope trigger", true, {5, 0, WaitKind::kNone}, "Scope Trigger"},
    {command::kScopeGetRecordStatus, "Scope get record status", true, {7, 0, WaitKind::kNone}, "Scope Record Status"},
    {command::kScopeGetFirstDataPackage, "Scope get 1st data package", true, {3, 2, WaitKind::kDataPackage},
     "Get 1st Data Package"},
    {command::kScopeGetNextDataPackage, "Scope get next data package", true, {5, 1, WaitKind::kDataPackage},
     "Get Next Data Package"},
    {command::kStepFunction, "Step function", true, {5, 0, WaitKind::kNone}, "Step Function"},
};

// Compile-time lookups: a builder naming a code the tables lack does not build.
consteval const FunctionInfo& Function(uint8_t code) {
  for (const auto& entry : kFunctions)
    if (entry.code == code) return entry;
  throw "function code missing from the table";
}

consteval const SubCommandInfo& SentSubCommand(uint8_t number) {
  for (const auto& entry : kSubCommands)
    if (entry.number == number && entry.sentByTool) return entry;
  throw "sub-command missing from the table or never sent";
}

// A request with the function's shape and description, holding the address and function.
DriveRequest StartRequest(uint8_t address, const FunctionInfo& function, int number = 0);
// A request holding address, 0x41 and the sub-command.
DriveRequest StartCommandRequest(uint8_t address, const SubCommandInfo& subCommand);

// A fixed-length answer of this shape fits in frame.
inline bool HoldsFixedAnswer(std::span<const uint8_t> frame, const TransactShape& shape) {
  return frame.size() >= static_cast<size_t>(shape.fixedLength);
}

// The N data bytes behind the length field of a variable answer, when the frame holds them
// and the CRC after them; nullopt otherwise.
std::optional<std::span<const uint8_t>> DeclaredData(std::span<const uint8_t> frame, const TransactShape& shape);

}  // namespace message_layout
