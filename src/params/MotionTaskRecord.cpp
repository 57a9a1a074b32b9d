/*
 * Converts motion tasks between the tool's field set and the drive's 42-byte wire record, and
 * defines what an empty or undefined task is. VisitRecordFields names every record field with its
 * byte offset once, so Encode and Decode share one layout: Encode writes each field's
 * little-endian bytes at its offset into a zeroed array, and Decode reads them back. FromFields
 * and Fields copy only the values the tool tracks.
 */
#include "params/MotionTaskRecord.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "base/WireBytes.h"

namespace {

// The record's layout, listed once for both directions: visit(offset, field) for every
// field in wire order.
template <typename Record, typename Visit>
void VisitRecordFields(Record& r, Visit&& visit) {
  // Offsets follow from the widths: a 2-byte number at 0, the 8-byte position at 2..9, six 4-byte
  // words from 10 to 33, then 2-byte words at 34, 36, 38 and 40, ending at kSize 42. Changing one
  // width shifts every later offset.
  visit(0, r.taskNumber);
  visit(2, r.targetPosition);
  visit(10, r.velocity);
  visit(14, r.velocityCounts);
  visit(18, r.acceleration);
  visit(22, r.deceleration);
  visit(26, r.controlWord);
  visit(30, r.reserved1);
  visit(34, r.tabNumber);
  visit(36, r.reserved4);
  visit(38, r.nextTask);
  visit(40, r.delay);
}

// The wire helpers get unsigned words; bit_cast keeps a signed value's bit pattern, so a position
// of -1 goes out as eight 0xFF bytes.
template <typename T>
using WireWord = std::make_unsigned_t<T>;

}  // namespace

bool IsUndefinedTask(const MotionTaskFields& task) {
  // Any one of the three marks the slot undefined; the empty task below has acceleration 0, so it
  // always counts as undefined.
  return task.controlWord == kUndefinedControlWord || task.acceleration == 0 || task.deceleration == 0;
}

MotionTaskFields EmptyMotionTask(uint16_t taskNumber) {
  MotionTaskFields task;
  task.taskNumber = taskNumber;
  task.targetPosition = -1;
  task.velocity = 0xFFFFFFFF;
  task.acceleration = 0;
  task.deceleration = 0;
  task.controlWord = kUndefinedControlWord;
  task.nextTask = 0xFFFF;
  task.delay = 0xFFFF;
  return task;
}

MotionTaskRecord::Bytes MotionTaskRecord::Encode() const {
  // Zero-initialised, though every one of the 42 bytes is then written by some field.
  Bytes bytes{};
  VisitRecordFields(*this, [&bytes](size_t offset, const auto& field) {
    using Word = WireWord<std::remove_cvref_t<decltype(field)>>;
    const auto le = wire::LittleEndian(std::bit_cast<Word>(field));
    std::copy(le.begin(), le.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  });
  return bytes;
}

std::optional<MotionTaskRecord> MotionTaskRecord::Decode(std::span<const uint8_t> bytes) {
  // Bytes past the first 42 are ignored.
  if (bytes.size() < kSize) return std::nullopt;
  MotionTaskRecord record;
  VisitRecordFields(record, [bytes](size_t offset, auto& field) {
    using Field = std::remove_cvref_t<decltype(field)>;
    field = std::bit_cast<Field>(wire::LittleEndianAt<WireWord<Field>>(bytes, offset));
  });
  return record;
}

MotionTaskRecord MotionTaskRecord::FromFields(const MotionTaskFields& task) {
  // Velocity counts, reserved words and tab number keep their default 0.
  MotionTaskRecord record;
  record.taskNumber = task.taskNumber;
  record.targetPosition = task.targetPosition;
  record.velocity = task.velocity;
  record.acceleration = task.acceleration;
  record.deceleration = task.deceleration;
  record.controlWord = task.controlWord;
  record.nextTask = task.nextTask;
  record.delay = task.delay;
  return record;
}

MotionTaskFields MotionTaskRecord::Fields() const {
  MotionTaskFields task;
  task.taskNumber = taskNumber;
  task.targetPosition = targetPosition;
  task.velocity = velocity;
  task.acceleration = acceleration;
  task.deceleration = deceleration;
  task.controlWord = controlWord;
  task.nextTask = nextTask;
  task.delay = delay;
  return task;
}
