// A client session's log-file lists and collected log files: their start
// and their release with the session.
#include <cstdlib>

#include "lea/tracking/internal/lea_logfiles_state.h"
#include "lea/tracking/lea_collected.h"
#include "lea/tracking/lea_logtrack.h"

void lea__logfiles_init(lea_logfiles_state *files)
{
    *files = {};
    files->cursor = -1;
}

void lea__logtrack_table_free(lealogtrack_table *table)
{
    if (!table)
        return;
    lealogtrack_destroy_x(table);
    free(table);
}

void lea__logfiles_release(lea_logfiles_state *files)
{
    lea__logtrack_table_free(files->parsed);
    lea__logtrack_table_free(files->incoming);
    leacol_log_destroy(files->collected);
    lea__logfiles_init(files);
}
