#pragma once

// Called while the first byte of a long-awaited answer is due; true aborts the wait.
using WaitCallback = bool (*)(int elapsedMs, int waitMs, void* context);
