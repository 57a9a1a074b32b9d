#pragma once

// The process-wide count of running long operations. While it is above 0 the background
// pollers leave the drive alone. Every Enter is paired with one Leave by the same owner.
void EnterLongOperation();
// A Leave without a matching Enter is ignored, so it cannot hide a later operation.
void LeaveLongOperation();
bool IsLongOperationActive();

// Counts as one long operation for its lifetime. An owner that enters only later (an
// operation dialog on Start) holds it in a std::optional.
class CLongOperationScope {
 public:
  CLongOperationScope() { EnterLongOperation(); }
  ~CLongOperationScope() { LeaveLongOperation(); }
  CLongOperationScope(const CLongOperationScope&) = delete;
  CLongOperationScope& operator=(const CLongOperationScope&) = delete;
};
