// The monotonic clock, and time budgets measured on it.
#pragma once

#include <time.h>

#include <cstdint>

namespace tessaloom::monotonic {

// CLOCK_MONOTONIC in nanoseconds: steady, unaffected by changes to the wall clock.
uint64_t nowNanoseconds();

// A time budget is kept as the reading of that clock where it ends (its deadline), so it
// can be handed on as a plain number; work looks at it as it goes.

// The deadline of a budget that starts now; one past the clock's range is the largest.
uint64_t deadlineAfter(uint64_t budgetNanoseconds);

// Whether the clock has passed the deadline (reaching it is not passing it).
bool hasPassed(uint64_t deadlineNanoseconds);

// Whole milliseconds from `start` to `now`, two readings of one clock, for a budget
// counted from a start of its own: 0 when `now` is the earlier, the largest value when
// the count would overflow.
int64_t elapsedMilliseconds(const timespec& start, const timespec& now);

}  // namespace tessaloom::monotonic
