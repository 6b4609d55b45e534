// The library environment: built once by nexal_init from a tag list, the
// configuration file, the command line and the environment variables; every
// entity, connection and session of the process belongs to one. Also the
// library directory with its file names, the debug switches and the id
// counter shared by entities, connections and sessions.
#pragma once

#include <cstdint>
#include <cstdio>

struct _NexalEnv;
struct NexalCheckedCert;
struct fwd_env;
struct SicHandle;

// The external SIC environment of the tag NEXAL_SIC_ENV: gives the SIC handle
// of a context id; 0 on success.
typedef int (*NexalSicEnvFunc)(int ctx_id, SicHandle **handle);

// Tags of nexal_init, each followed by its values; the list ends with 0.
enum : int {
    NEXAL_CONF_FILE = 1,         // const char *file: read into the information store
    NEXAL_ARGV = 2,              // int *argc, char **argv: "-v" groups into the store
    NEXAL_SIC_POLICY_FILE = 3,   // const char *file (null: ignored)
    NEXAL_SIC_NAME = 4,          // const char *own SIC name (null: ignored)
    NEXAL_SSLCA_FILE = 5,        // const char *certificate file (null: ignored)
    NEXAL_MULTI_SIC = 6,         // int flag; the last one counts
    NEXAL_SHARED_LOCAL_PATH = 7, // const char *directory (null: ignored)
    NEXAL_SIC_PWD = 8,           // const char *certificate password (null: ignored)
    NEXAL_MT = 9,                // no value: multithread-safe cryptography
    NEXAL_SIC_KEYHOLDER = 10,    // fwKeyHolder *
    NEXAL_SSLCA_BUFFER = 11,     // const void *certificate bytes, int length
    NEXAL_SIC_ENV = 13,          // NexalSicEnvFunc: an external SIC environment
    NEXAL_SIC_PRNG_SEED = 14,    // const void *seed bytes (not null), int length
    NEXAL_DEBUG_FILE = 15,       // FILE *: nexal_set_debug_file
    NEXAL_EVENT_ENV = -10,       // fwd_env * to run on (null: the process-wide g_env)
};

// The environment, or null (any other tag: errno 10).
_NexalEnv *nexal_init(int tag, ...);
// nexal_init that hands the own identity the certificate file a start-up
// check read and decoded (nexal_check_cert_file): the identity takes it
// when the start names the same file under the same SIC name, and reads the
// file itself otherwise. What it does not take stays with the caller.
_NexalEnv *nexal_init_checked(NexalCheckedCert &&checked, int tag, ...);
// Releases everything the environment owns; null is allowed.
void nexal_env_destroy(_NexalEnv *env);
// Keys ended by null: the value at that path of the information store, or null.
const char *nexal_get_conf(_NexalEnv *env, ...);
// Reads a library configuration file (a name under the library directory
// unless absolute) into the information store; 0 or -1.
int nexal_file2info(_NexalEnv *env, const char *file);
// Fixes the library directory once: NEXALDIR when it names an existing path,
// else "."; 0 or -1.
int nexal_initdir(_NexalEnv *env);
// The full path of a library file into buf (len bytes): an absolute name as
// it is, any other under the library directory; buf, or null.
char *nexal_filename(_NexalEnv *env, const char *name, char *buf, int len);
// A level of 1 or more turns every debug line of the library on; a negative
// level reads NEXAL_DEBUG_LEVEL. Returns 0.
int nexal_set_debug_level(int level);
// Error and debug lines go to the open file as "[NexalDebug]<text>"; null
// gives them back to the diagnostics' own output.
void nexal_set_debug_file(FILE *file);
// Takes the multithread set-up for the environment when flag is set; 0 or -1.
int nexal_mt_conf(_NexalEnv *env, int flag);
// The event environment everything of the environment runs on.
fwd_env *nexal_env_get_t_env(_NexalEnv *env);
// Frees a block the library returned; null is allowed.
void nexal_free(void *block);
// The next id for an entity, connection or session; never 0.
uint32_t nexal_get_new_id(_NexalEnv *env);
