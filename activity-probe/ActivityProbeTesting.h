/* Test and benchmark entry of the sync database probe: the same run with other budgets and,
 * optionally, a scripted monotonic clock. Production code calls biome_sync_db_probe only. */
#ifndef TESSALOOM_ACTIVITY_PROBE_TESTING_H
#define TESSALOOM_ACTIVITY_PROBE_TESTING_H

#include <stdint.h>
#include <time.h>

#include "activity-probe/ActivityProbe.h"

#ifdef __cplusplus
extern "C" {
#endif

struct timespec;

/* Reads the monotonic clock; returns 0 on success, anything else is a clock failure. */
typedef int (*biome_probe_clock_fn)(struct timespec* now, void* context);

typedef struct biome_probe_test_options {
  uint64_t read_budget;   /* bytes */
  uint64_t opcode_budget; /* VM instructions */
  int64_t time_budget_ms;
  biome_probe_clock_fn clock; /* null: CLOCK_MONOTONIC */
  void* clock_context;
} biome_probe_test_options;

/* The production budgets (64 MiB, 10,000,000 instructions, 5000 ms) and the real clock. */
biome_probe_test_options biome_probe_default_test_options(void);

int biome_sync_db_probe_with_options(int database_fd, int directory_fd, biome_probe_result* result,
                                     biome_metadata_callback_fn callback, void* context,
                                     const biome_probe_test_options* options);

#ifdef __cplusplus
}
#endif

#endif
