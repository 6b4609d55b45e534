// What a LEA client application reads of the server's log-file list (a
// complete list reaches the log-file-list handler) and of its collected
// log files (each table reaches the collected-log-files handler).
#pragma once

struct _NexalSession;
struct leacol_log_entry;
struct lea_value_ex;

// Results of the log-file list's accessors.
enum : int {
    LEA_FILE_INFO_OK = 0,
    LEA_FILE_INFO_NOT_YET = 1, // no list has arrived
    LEA_FILE_INFO_END = 2,     // the end of the list: no entry
    LEA_FILE_INFO_PURGED = 4,  // the file's name is "purged"
};

// The entries of the last complete list, from the first one on; each
// non-null out receives the name (valid until the next list arrives), the
// file id and the second number. After the end of the list (2) a further
// lea_get_next_file_info gives -1 until lea_get_first_file_info starts
// again.
int lea_get_first_file_info(_NexalSession *session, const char **name, int *file_id, int *second);
int lea_get_next_file_info(_NexalSession *session, const char **name, int *file_id, int *second);
int lea_get_last_file_info(_NexalSession *session, const char **name, int *file_id, int *second);
// The file id and second number of a named file ("fw": the file being
// written), zeros when it is not listed; 0, 1 without a list, -1 for a
// null or "purged" or empty name.
int lea_get_fileid_by_filename(_NexalSession *session, int *file_id, int *second, const char *name);
// The name of the file whose file id or second number is key, or null; 0,
// 4 for a purged file, 1 without a list.
int lea_get_filename_by_fileid(_NexalSession *session, const char **name, int key);

// Walk the last collected log files: the entry stood on (null past either
// end, which ends the walk), 0; 1 when no table (or, for next and previous,
// no walk) is under way. The entry belongs to the table.
int lea_get_first_collected_file_info(_NexalSession *session, leacol_log_entry **entry);
int lea_get_next_collected_file_info(_NexalSession *session, leacol_log_entry **entry);
int lea_get_prev_collected_file_info(_NexalSession *session, leacol_log_entry **entry);
int lea_get_last_collected_file_info(_NexalSession *session, leacol_log_entry **entry);
// A copy (the caller's) of the entry's value of the named field, or null.
lea_value_ex *lea_get_collected_file_info_by_field_name(const leacol_log_entry *entry, const char *name);
// A copy of an entry that keeps its table alive until it is destroyed.
leacol_log_entry *lea_collected_file_info_duplicate(const leacol_log_entry *entry);
void lea_collected_file_info_destroy(leacol_log_entry *copy);
