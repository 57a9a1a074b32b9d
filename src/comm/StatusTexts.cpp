/*
 * Turns transaction status codes into short names and longer texts, and turns drive status words
 * into readable text. One table serves both status lookups. ErrorShortName folds exception codes
 * into the 0x80 + e range first, while ErrorText needs an exact match. Fault, panic, warning, base
 * unit and option card words each have a table of bit masks. All five go through RenderFaultWord,
 * which joins the texts of the set bits with newlines. The table accessors expose the same arrays
 * for callers that walk the bits themselves.
 */
#include "comm/StatusTexts.h"

#include <array>

#include "comm/StatusCodes.h"

namespace {

// One row per status code: ErrorShortName shows shortName and ErrorText shows text.
struct StatusEntry {
  int code;
  std::string_view shortName;
  std::string_view text;
};

// Local outcomes first, then exceptions as 0x80 + e. Exception codes 8, 9 and 31 have none.
constexpr StatusEntry kStatusTable[] = {
    {0, "No error", "Success"},
    {1, "Unknown error code", "Error exception"},
    {2, "Error no response", "No response from drive"},
    {3, "Error CRC failed", "CRC failed"},
    {4, "Error fragment", "Fragment of message received"},
    {5, "Error answer from another address", "Answer from another slave address"},
    {6, "Error answer does not match the request", "Answer does not match the request"},
    {0x81, "Illegal Function", "Illegal function exception"},
    {0x82, "Illegal Data Address", "Illegal data address exception"},
    {0x83, "Illegal Data Value", "Illegal data validation exception"},
    {0x84, "Slave Device Failure", "Slave device failure exception"},
    {0x85, "Acknowledge", "Acknowledge exception"},
    {0x86, "Slave Device Busy", "Slave device busy exception"},
    {0x87, "Memory Parity Error", "Memory parity error exception"},
    {0x8A, "Invalid Quantity", "Invalid quantity exception"},
    {0x8B, "Invalid Address", "Invalid address exception"},
    {0x8C, "Invalid Package Number", "Invalid package number exception"},
    {0x8D, "Command In Execution", "Command in execution exception"},
    {0x8E, "Unknown Command ID", "Unknown command ID exception"},
    {0x8F, "Drive Disable Required", "Drive disabled required exception"},
    {0x90, "Invalid Motion Task Number", "Invalid motion task number exception"},
    {0x91, "Invalid Next Motion Task Number", "Invalid next motion task number exception"},
    {0x92, "Enable Drive Rejected", "Enable drive rejected exception"},
    {0x93, "Writing FLASH Failed", "Writing FLASH failed exception"},
    {0x94, "No String", "No string exception"},
    {0x95, "Invalid Stop Vtune Vbw Cbw", "Invalid stop Vtune Vbw Cbw exception"},
    {0x96, "Scope Invalid Signal Name", "Scope invalid signal name exception"},
    {0x97, "Scope Invalid Signal Size", "Scope invalid signal size exception"},
    {0x98, "Scope Invalid Record Data", "Scope invalid record data exception"},
    {0x99, "Invalid Step Length", "Invalid step length exception"},
    {0x9A, "Step Vel1 Out Of Range", "Step velocity 1 out of range exception"},
    {0x9B, "Step Vel2 Out Of Range", "Step velocity 2 out of range exception"},
    {0x9C, "Step Velocity Mode Required", "Step velocity mode required exception"},
    {0x9D, "Error Memory Allocation", "Error memory allocation exception"},
    {0x9E, "Internal Error", "Internal error exception"},
    {0xA0, "No String Parameter", "No string parameter exception"},
    {0xA1, "Scope No Lookup Table", "Scope no lookup table exception"},
    {0xA2, "Scope Wrong Lookup Number", "Scope wrong lookup number exception"},
    {0xA3, "Invalid String Length", "Invalid string length exception"},
    {0xA4, "Invalid String Character", "Invalid string character exception"},
    {0xA5, "Error IDs Last Entry", "Error IDs last entry exception"},
};

// The answer from ErrorShortName whenever a code has no row, and for code 1.
constexpr std::string_view kUnknownShortName = "Unknown error code";

// Linear search returning the first row whose code matches; nullptr when none does.
const StatusEntry* FindStatus(int code) {
  for (const auto& e : kStatusTable)
    if (e.code == code) return &e;
  return nullptr;
}

// Lines come out in table order. Every bit from 0 to 31 has an entry here, so any nonzero word
// yields text.
constexpr FaultBit kFaults[] = {
    {1u << 0, "Heat sink temperature fault"},
    {1u << 1, "Over voltage fault"},
    {1u << 2, "Position following error (external trajectory)"},
    {1u << 3, "Feedback fault"},
    {1u << 4, "Under voltage fault"},
    {1u << 5, "Motor over temperature fault"},
    {1u << 6, "Internal electronic supply fault"},
    {1u << 7, "Over speed fault"},
    {1u << 8, "EEPROM checksum fault"},
    {1u << 9, "Internal BCC fault"},
    {1u << 10, "Brake fault"},
    {1u << 11, "Missing motor phase"},
    {1u << 12, "Ambient temperature fault"},
    {1u << 13, "Output stage fault"},
    {1u << 14, "I^2*T fault"},
    {1u << 15, "Mains BTB condition"},
    {1u << 16, "A/D converter fault"},
    {1u << 17, "Regen fault"},
    {1u << 18, "AC input phase missing"},
    {1u << 19, "Option card (slot error)"},
    {1u << 20, "Profibus handling error"},
    {1u << 21, "Short to earth fault"},
    {1u << 22, "CANopen communication bus-off fault"},
    {1u << 23, "WMASK warning"},
    {1u << 24, "Commutation Error (Motor Run-away)"},
    {1u << 25, "Hardware Limit Switch Error During Homing"},
    {1u << 26, "-AS Option Error"},
    {1u << 27, "External Trajectory Error"},
    {1u << 28, "SERCOS Fault"},
    {1u << 29, "Emergency Stop Time Out"},
    {1u << 30, "Inter Drive Communication Fault"},
    {1u << 31, "Internal Drive Fault: "},
};

// Bits 8..31 have no entry and are ignored when rendering.
constexpr FaultBit kPanics[] = {
    {1u << 0, "Data tables invalid"},
    {1u << 1, "Erroneous user macros"},
    {1u << 2, "Erroneous system macros"},
    {1u << 3, "Watchdog triggered an internal reset"},
    {1u << 4, "Invalid EEPROM data"},
    {1u << 5, "Error in FPGA"},
    {1u << 6, "Error in macro"},
    {1u << 7, "Error in command table"},
};

// Bits 16..30 have no entry of their own. A word with only those bits set renders as nullopt, not
// as text.
constexpr FaultBit kWarnings[] = {
    {1u << 0, "I2t threshold exceeded"},
    {1u << 1, "Regen power reached"},
    {1u << 2, "Position error (warning)"},
    {1u << 3, "Response monitoring (fieldbus) is active"},
    {1u << 4, "Power supply phase missing"},
    {1u << 5, "Passed software limit switch 1"},
    {1u << 6, "Passed software limit switch 2"},
    {1u << 7, "Erroneous motion task"},
    {1u << 8, "No reference point set at start of motion task"},
    {1u << 9, "Positive stop limit switch activated"},
    {1u << 10, "Negative stop limit switch activated"},
    {1u << 11, "Motor defaults loaded"},
    {1u << 12, "Expansion card not functioning"},
    {1u << 13, "Sine coder wake&shake"},
    {1u << 14, "Velocity current table error (INxMODE 35)"},
    {1u << 15, "Warning bit 16 to 30 collection"},
    {1u << 31, "Firmware is an unreleased beta"},
};

// The last mask covers bits 18 through 31 together, so any number of those bits adds a single
// line.
constexpr FaultBit kBaseUnitFaults[] = {
    {1u << 0, "Motor over temperature fault"},
    {1u << 1, "Drive over/under temperature fault"},
    {1u << 2, "Drive I*T fault"},
    {1u << 3, "Motor I^2*T fault"},
    {1u << 4, "Optional battery low fault"},
    {1u << 5, "Bus over voltage fault"},
    {1u << 6, "Bus under voltage fault"},
    {1u << 7, "Line-line or line-neutral fault"},
    {1u << 8, "Output over current fault"},
    {1u << 9, "Hall fault"},
    {1u << 10, "QPX configuration error"},
    {1u << 11, "QPX short"},
    {1u << 12, "QPX motor data error"},
    {1u << 13, "QPX sensor failure"},
    {1u << 14, "QPX UART error"},
    {1u << 15, "QPX communications error"},
    {1u << 16, "Z520 Option Card watchdog timeout"},
    {1u << 17, "Position error too large"},
    {0xFFFC0000u, "Reserved bits turned on"},
};

// Only bit 0 is named; every other bit of an option card word is ignored.
constexpr FaultBit kOptionCardFaults[] = {
    {1u << 0, "Motor over temperature fault"},
};

}  // namespace

// Example: -1 gives "", 3 gives "Error CRC failed", 7 has no row and gives the unknown name, and
// 0x88 folds to itself, has no row and is also unknown. Negative codes other than -1 go through
// the first branch and end as unknown.
std::string_view ErrorShortName(int code) {
  if (code == status::kRequestSent) return "";
  if (code == status::kUnknown) return kUnknownShortName;  // the text table's entry is for ErrorText
  if (code < status::kExceptionBase) {
    const auto* e = FindStatus(code);
    return e ? e->shortName : kUnknownShortName;
  }
  // Codes of 0x80 and above without bit 7 set, such as 0x100, are unknown. The others lose every
  // bit above the low seven, so 0x181 reads as 0x81, "Illegal Function".
  if ((code & status::kExceptionBase) == 0) return kUnknownShortName;
  const auto* e = FindStatus(status::kExceptionBase + (code & 0x7F));
  return e ? e->shortName : kUnknownShortName;
}

// Exact lookup with no folding: 0x181 gets an empty text though its short name is found, and -1 or
// any code without a row also gives an empty view.
std::string_view ErrorText(int code) {
  const auto* e = FindStatus(code);
  return e ? e->text : std::string_view{};
}

// Example: word 0x5 with the fault table gives "Heat sink temperature fault", a newline, then
// "Position following error (external trajectory)". A word with no matching bit gives nullopt, so
// callers can tell "nothing set" from text.
std::optional<std::string> RenderFaultWord(std::span<const FaultBit> table, uint32_t word) {
  std::optional<std::string> text;
  for (const auto& entry : table) {
    // A multi-bit mask matches when any of its bits is set in the word.
    if ((entry.mask & word) == 0) continue;
    // The newline goes only between entries, never before the first or after the last.
    if (text)
      text->append("\n");
    else
      text.emplace();
    text->append(entry.text);
  }
  return text;
}

// Each accessor returns a view of the static array, valid for the life of the program.
std::span<const FaultBit> FaultTable() { return kFaults; }
std::span<const FaultBit> PanicTable() { return kPanics; }
std::span<const FaultBit> WarningTable() { return kWarnings; }
std::span<const FaultBit> BaseUnitFaultTable() { return kBaseUnitFaults; }
std::span<const FaultBit> OptionCardFaultTable() { return kOptionCardFaults; }

// Each renderer pairs one word with its own table; a word given to the wrong renderer is read
// against the wrong bit names.
std::optional<std::string> RenderFaults(uint32_t word) { return RenderFaultWord(kFaults, word); }
std::optional<std::string> RenderPanics(uint32_t word) { return RenderFaultWord(kPanics, word); }
std::optional<std::string> RenderWarnings(uint32_t word) { return RenderFaultWord(kWarnings, word); }
std::optional<std::string> RenderBaseUnitFaults(uint32_t word) { return RenderFaultWord(kBaseUnitFaults, word); }
std::optional<std::string> RenderOptionCardFaults(uint32_t word) {
  return RenderFaultWord(kOptionCardFaults, word);
}
