/* Read-only probe of the activity store's sync database.
 *
 * The probe reads "sync.db" through two descriptors that the caller opened (the database
 * file, read-only, and the folder that holds it) and reports the identifiers of the paired
 * peers whose platform is 2, handing each peer's recent AppLaunch metadata blobs to a
 * callback. It never writes, creates or deletes anything next to the database, and every
 * outcome is a status code, a short error name and a bounded JSON diagnostic.
 *
 * All probes of a process are serialised; the callback runs on the probing thread while the
 * probe's lock is held and must not start another probe. */
#ifndef TESSALOOM_ACTIVITY_PROBE_H
#define TESSALOOM_ACTIVITY_PROBE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  BIOME_PROBE_STATUS_OK = 0,
  BIOME_PROBE_STATUS_BAD_INPUT = 1,     /* descriptors, file types, path or identity */
  BIOME_PROBE_STATUS_REFUSED = 2,       /* schema, format, runtime, side files, hostile content */
  BIOME_PROBE_STATUS_BUSY = 3,          /* database busy or locked */
  BIOME_PROBE_STATUS_NOT_READ_ONLY = 4, /* the database descriptor allows writing */
  BIOME_PROBE_STATUS_IO = 5,            /* stat, allocation, SQLite I/O, clock */
  BIOME_PROBE_STATUS_BUDGET = 6         /* reads, time or VM instructions exhausted */
};

#define BIOME_PROBE_MAX_PEERS 32
#define BIOME_PROBE_PEER_ID_SIZE 129
#define BIOME_PROBE_ERROR_NAME_SIZE 128
#define BIOME_PROBE_DIAGNOSTICS_SIZE 65536

/* Zero-filled by the caller and filled by the probe. */
typedef struct biome_probe_result {
  int32_t status;
  int32_t native_code;   /* 0 on success; the SQLite extended code or the probe's own code */
  int32_t peer_count;    /* valid entries of peer_ids; 0 on failure */
  int64_t database_size; /* size from the first fstat, or -1 */
  uint64_t bytes_read;   /* bytes requested through the read method */
  uint64_t vm_steps;     /* VM instructions, counted in steps of 1000 */
  int64_t elapsed_ms;
  int32_t label_metadata_complete;
  int32_t label_metadata_incomplete;
  int32_t label_blob_count;
  char peer_ids[BIOME_PROBE_MAX_PEERS][BIOME_PROBE_PEER_ID_SIZE];
  char error_name[BIOME_PROBE_ERROR_NAME_SIZE];   /* "ok" on success */
  char diagnostics[BIOME_PROBE_DIAGNOSTICS_SIZE]; /* JSON, NUL-terminated */
} biome_probe_result;

/* Called once per accepted metadata blob. peer_id points into the result's peer_ids; the
 * blob is valid only during the call (and may be null when length is 0). */
typedef void (*biome_metadata_callback_fn)(const char* peer_id, const void* blob, int32_t length, void* context);

/* Returns the status (also stored in the result). A null result returns 1 and writes nothing;
 * a null callback skips the metadata query. The descriptors stay owned by the caller. */
int biome_sync_db_probe(int database_fd, int directory_fd, biome_probe_result* result,
                        biome_metadata_callback_fn callback, void* context);

/* The index-th peer identifier of a successful result, or null. */
const char* biome_probe_result_peer_id(const biome_probe_result* result, int index);

#ifdef __cplusplus
}
#endif

#endif
