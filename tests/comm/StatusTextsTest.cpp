/*
 * Checks the status-code text lookups and the fault-word renderers against fixed expectations.
 * Each status is looked up in both the short-name set and the full-text set. Each bit mask is
 * turned into newline-joined lines in table order, or into no value when no set bit has an entry.
 * The entry counts of the four tables are pinned.
 */
#include <gtest/gtest.h>

#include "comm/StatusTexts.h"

namespace {

// One expected pair per status; an empty string is the expected answer where a set has no text for
// that code, as with -1 in both sets.
struct TextCase {
  int status;
  const char* shortName;
  const char* text;
};

TEST(StatusTexts, BothSetsByCode) {
  const TextCase cases[] = {
      {-1, "", ""},
      {0, "No error", "Success"},
      {1, "Unknown error code", "Error exception"},
      {2, "Error no response", "No response from drive"},
      {4, "Error fragment", "Fragment of message received"},
      {5, "Error answer from another address", "Answer from another slave address"},
      {6, "Error answer does not match the request", "Answer does not match the request"},
      {7, "Unknown error code", ""},
      {0x81, "Illegal Function", "Illegal function exception"},
      {0x89, "Unknown error code", ""},
      {0x8F, "Drive Disable Required", "Drive disabled required exception"},
      {0x92, "Enable Drive Rejected", "Enable drive rejected exception"},
      {0x9F, "Unknown error code", ""},
      {0xA5, "Error IDs Last Entry", "Error IDs last entry exception"},
      {0xA6, "Unknown error code", ""},
      // Short names look up the exception code alone; full texts the whole status.
      {0x182, "Illegal Data Address", ""},
  };
  // Streaming the status into each failure message names the failing case, since the loop has no
  // index of its own.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorShortName(c.status), c.shortName) << c.status;
    EXPECT_EQ(ErrorText(c.status), c.text) << c.status;
  }
}

TEST(FaultWords, RenderInTableOrder) {
  // 0x00040001 has two set bits and gives two lines, the named fault first and the reserved-bits
  // line after it.
  EXPECT_EQ(RenderBaseUnitFaults(0x00040001), "Motor over temperature fault\nReserved bits turned on");
  EXPECT_EQ(RenderBaseUnitFaults(0xF0000000), "Reserved bits turned on") << "one line for all reserved bits";
  EXPECT_EQ(RenderFaults(0x80000003), "Heat sink temperature fault\nOver voltage fault\nInternal Drive Fault: ");
  EXPECT_EQ(RenderPanics(0x88), "Watchdog triggered an internal reset\nError in command table");
  EXPECT_EQ(RenderWarnings(0x80000000), "Firmware is an unreleased beta");
  EXPECT_EQ(RenderOptionCardFaults(1), "Motor over temperature fault");
}

TEST(FaultWords, NoMatchGivesNoText) {
  // With no matching entry the renderers give an empty optional rather than an empty string.
  EXPECT_FALSE(RenderWarnings(1u << 20).has_value()) << "bits 16..30 have no warning entries";
  EXPECT_FALSE(RenderFaults(0).has_value());
  EXPECT_FALSE(RenderPanics(0xFF00).has_value());
  EXPECT_FALSE(RenderOptionCardFaults(0xFFFFFFFE).has_value());
}

// The panic table has 8 entries, which is why 0xFF00, with only bits 8 to 15 set, renders nothing.
TEST(FaultWords, TableSizes) {
  EXPECT_EQ(FaultTable().size(), 32u);
  EXPECT_EQ(PanicTable().size(), 8u);
  EXPECT_EQ(WarningTable().size(), 17u);
  EXPECT_EQ(BaseUnitFaultTable().size(), 19u);
}

}  // namespace
