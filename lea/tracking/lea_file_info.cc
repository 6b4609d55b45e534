// The client's view of the last complete log-file list.
#include <cstring>

#include "lea/client/internal/lea_client_state.h"
#include "lea/internal/lea_report.h"
#include "lea/tracking/lea_file_info.h"
#include "lea/tracking/lea_logtrack.h"

// The last complete list, or null (with its line) when none has arrived.
static const lealogtrack_table *parsed_list(lea_client_state *state, const char *line)
{
    // A list counts as available only when the state is present, list_state is nonzero and a
    // parsed table exists.
    if (!state || state->files.list_state == 0 || !state->files.parsed) {
        lea__report(line);
        return nullptr;
    }
    return state->files.parsed;
}

static int ith_file_info(_NexalSession *session, int32_t i, const char **name, int *file_id, int *second)
{
    lea_client_state *state = lea__client_state(session);
    const lealogtrack_table *list =
        parsed_list(state, "lea_get_ith_file_info: logtrack is not available yet");
    if (!list)
        return LEA_FILE_INFO_NOT_YET;
    // A table may exist without an array, for example after a refused datagram emptied it.
    if (!list->entries) {
        lea__report("lea_get_ith_file_info: array is not parsed");
        return -1;
    }
    // Past either end of the list there is only the end entry: an empty
    // list has no last file.
    if (i < 0 || i > list->count)
        i = list->count;
    // With count n, entries[n] is the end entry. For example, count 3 with i 7 gives entries[3],
    // which has second 0 and so returns END.
    const lealogtrack_file &entry = list->entries[i];
    if (name)
        *name = entry.name;
    if (file_id)
        *file_id = entry.file_id;
    if (second)
        *second = entry.second;
    // The cursor records the last entry given out, so lea_get_next_file_info continues from here.
    state->files.cursor = i;
    if (entry.second == 0) {
        // Reaching the end resets the cursor to -1, so a further next call fails until
        // lea_get_first_file_info starts again.
        state->files.cursor = -1;
        return LEA_FILE_INFO_END;
    }
    return strcmp(entry.name, "purged") == 0 ? LEA_FILE_INFO_PURGED : LEA_FILE_INFO_OK;
}

int lea_get_first_file_info(_NexalSession *session, const char **name, int *file_id, int *second)
{
    return ith_file_info(session, 0, name, file_id, second);
}

int lea_get_next_file_info(_NexalSession *session, const char **name, int *file_id, int *second)
{
    lea_client_state *state = lea__client_state(session);
    // A cursor of -1 means no walk is under way or the last one reached its end.
    if (!state || state->files.cursor == -1) {
        lea__report("lea_get_next_file_info: called without lea_get_first_file_info");
        return -1;
    }
    return ith_file_info(session, state->files.cursor + 1, name, file_id, second);
}

int lea_get_last_file_info(_NexalSession *session, const char **name, int *file_id, int *second)
{
    lea_client_state *state = lea__client_state(session);
    const lealogtrack_table *list = state ? state->files.parsed : nullptr;
    // For an empty list, count - 1 is -1, which ith_file_info moves to the end entry, so the
    // result is END. Without a list, index 0 still makes ith_file_info report NOT_YET.
    return ith_file_info(session, list ? list->count - 1 : 0, name, file_id, second);
}

// The entry where a walk by file id stops: the first of file id 0, the
// first that matches, or the end entry, which the server may have sent
// with a file id.
template <typename Match> static int32_t walk(const lealogtrack_table *list, Match match)
{
    // The search also stops at an entry with file id 0, so entries after it are never searched.
    int32_t i = 0;
    while (i < list->count && list->entries[i].file_id != 0 && !match(list->entries[i]))
        ++i;
    return i;
}

int lea_get_fileid_by_filename(_NexalSession *session, int *file_id, int *second, const char *name)
{
    if (!session || !name) {
        lea__report("lea_get_fileid_by_filename: session or filename parameter is NULL");
        return -1;
    }
    const lealogtrack_table *list =
        parsed_list(lea__client_state(session), "lea_get_fileid_by_filename: logtrack is not available yet");
    if (!list)
        return LEA_FILE_INFO_NOT_YET;
    int found_id = 0, found_second = 0;
    int rc = 0;
    // The outputs are still written, as zeros, even when the name is refused.
    if (strcmp(name, "purged") == 0 || name[0] == '\0') {
        lea__report("lea_get_fileid_by_filename: filename parameter is \"purged\" or empty");
        rc = -1;
    } else if (!list->entries) {
        lea__report("lea_get_fileid_by_name: array is not parsed");
        return -1;
    } else {
        // "fw" is the file being written: the one without id or name.
        bool current = strcmp(name, "fw") == 0;
        // "fw" matches the first entry with an empty name; any other name needs an exact match.
        int32_t i = current
                        ? walk(list, [](const lealogtrack_file &e) { return e.name[0] == '\0'; })
                        : walk(list, [name](const lealogtrack_file &e) { return strcmp(e.name, name) == 0; });
        // When the walk stops on an end entry (second 0), the outputs stay zero and the result is
        // still 0.
        if (list->entries[i].second != 0) {
            found_id = list->entries[i].file_id;
            found_second = list->entries[i].second;
        }
    }
    if (file_id)
        *file_id = found_id;
    if (second)
        *second = found_second;
    return rc;
}

int lea_get_filename_by_fileid(_NexalSession *session, const char **name, int key)
{
    const lealogtrack_table *list =
        parsed_list(lea__client_state(session), "lea_get_filename_by_fileid: logtrack is not available yet");
    if (!list)
        return LEA_FILE_INFO_NOT_YET;
    if (!list->entries) {
        lea__report("lea_get_first_filename: array is not parsed");
        return -1;
    }
    // A null output only gets a report, and the result is 0.
    if (!name) {
        lea__report("lea_get_filename_by_fileid: filename parameter is NULL");
        return 0;
    }
    // The key is compared with both the file id and the second number, and the first entry
    // matching either wins.
    int32_t i = walk(list, [key](const lealogtrack_file &e) { return e.file_id == key || e.second == key; });
    const lealogtrack_file &entry = list->entries[i];
    *name = nullptr;
    // No match leaves the name null and returns 0.
    if (entry.second == 0)
        return 0;
    if (strcmp(entry.name, "purged") == 0)
        return LEA_FILE_INFO_PURGED;
    *name = entry.name;
    return 0;
}
