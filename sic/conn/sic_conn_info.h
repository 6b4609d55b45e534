// What the SIC server hands its identity decision callbacks about an
// accepted connection. Calls answer 0, 160 for a null record or output, or
// 161 when memory runs out.
#pragma once

#include "runtime/conn/fwasync.h"

enum { SIC_CONN_INFO_NULL = 160, SIC_CONN_INFO_MEMORY = 161 };

struct SicConnInfo {
    int fd;
    char *client_sic_name; // own copy, or null
    char *server_sic_name; // own copy, or null
    FwConn *conn;          // borrowed
    void *opaque;          // the server's datum, borrowed
};

int sic_conn_info_create(SicConnInfo **out);
int sic_conn_info_destroy(SicConnInfo *info);
int sic_conn_info_get_opaque(SicConnInfo *info, void **opaque);
int sic_conn_info_set_opaque(SicConnInfo *info, void *opaque);
int sic_conn_info_get_fwconn(SicConnInfo *info, FwConn **conn);
int sic_conn_info_set_fwconn(SicConnInfo *info, FwConn *conn);
int sic_conn_info_get_fd(SicConnInfo *info, int *fd);
int sic_conn_info_set_fd(SicConnInfo *info, int fd);
int sic_conn_info_get_client_sic_name(SicConnInfo *info, char **name);
// The setters store a copy of the name (null clears it).
int sic_conn_info_set_client_sic_name(SicConnInfo *info, const char *name);
int sic_conn_info_get_server_sic_name(SicConnInfo *info, char **name);
int sic_conn_info_set_server_sic_name(SicConnInfo *info, const char *name);
// 0 with *is_local set to whether the server SIC name is the local one.
int sic_conn_info_is_local_sic_name(SicConnInfo *info, int *is_local);
