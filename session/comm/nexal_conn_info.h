// What the secure channel knows of an incoming authenticated connection when
// it asks an entity which SIC identity serves it.
#pragma once

struct NexalConnInfo {
    int fd;
    char *client_sic_name; // owned
    char *server_sic_name; // owned
};

// A zeroed record, or null (nexal_errno 12).
NexalConnInfo *nexal_conn_info_create();
// -1 or null for a null record (nexal_errno 4).
int nexal_conn_info_get_fd(NexalConnInfo *info);
char *nexal_conn_info_get_client_sic_name(NexalConnInfo *info);
char *nexal_conn_info_get_server_sic_name(NexalConnInfo *info);
// Store a copy of the name (null clears it); 0, or -1 (nexal_errno 4 for a
// null record, 12 when memory runs out).
int nexal_conn_info_set_client_sic_name(NexalConnInfo *info, const char *name);
int nexal_conn_info_set_server_sic_name(NexalConnInfo *info, const char *name);
// Frees both names and the record.
void nexal_conn_info_destroy(NexalConnInfo *info);
