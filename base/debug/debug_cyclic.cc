// Size-limited log files with numbered backups. Each file has its own mutex
// so that lines from several threads reach it whole.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "base/debug/internal/debug_internal.h"

struct CyclicFile {
    FILE *file;
    char *path;
    int path_len;
    int nfiles;
    int size_limit;
    int size;
    pthread_mutex_t mutex;
    int closed;
};

constexpr int BACKUP_NAME_SIZE = 1024;

// Opens the live file for appending and takes its length as the current size.
static bool open_append(CyclicFile *cf)
{
    cf->file = fopen(cf->path, "a");
    if (!cf->file)
        return false;
    fseek(cf->file, 0, SEEK_END);
    long end = ftell(cf->file);
    cf->size = end <= 0 ? 0 : end > INT_MAX ? INT_MAX : (int)end;
    return true;
}

CyclicFile *CyclicFileOpen(const char *path, int size_limit, int nfiles)
{
    if (!path || nfiles >= 1000)
        return nullptr;
    CyclicFile *cf = static_cast<CyclicFile *>(calloc(1, sizeof(CyclicFile)));
    if (!cf)
        return nullptr;
    cf->path = strdup(path);
    cf->nfiles = nfiles;
    cf->size_limit = size_limit;
    if (!cf->path || pthread_mutex_init(&cf->mutex, nullptr) != 0) {
        free(cf->path);
        free(cf);
        return nullptr;
    }
    cf->path_len = (int)strlen(cf->path);
    if (!open_append(cf)) {
        pthread_mutex_destroy(&cf->mutex);
        free(cf->path);
        free(cf);
        return nullptr;
    }
    return cf;
}

static bool backup_name(const CyclicFile *cf, int i, char *buf)
{
    int n = snprintf(buf, BACKUP_NAME_SIZE, "%s.%d", cf->path, i);
    return n > 0 && n < BACKUP_NAME_SIZE;
}

int BackupFile(CyclicFile *cf)
{
    char from[BACKUP_NAME_SIZE];
    char to[BACKUP_NAME_SIZE];
    int oldest = cf->nfiles - 2;
    if (oldest < 0)
        return 1;
    if (!backup_name(cf, oldest, to))
        return 1;
    if (access(to, F_OK) == 0 && remove(to) != 0)
        return 1;
    for (int i = oldest - 1; i >= 0; i--) {
        if (!backup_name(cf, i, from) || !backup_name(cf, i + 1, to))
            return 1;
        if (access(from, F_OK) == 0 && rename(from, to) != 0)
            return 1;
    }
    if (!backup_name(cf, 0, to) || rename(cf->path, to) != 0)
        return 1;
    return 0;
}

// Closes the live file, shifts the backups and starts the live file empty.
// When the backups could not be shifted the live file still holds the only
// copy of its lines, so it is reopened for appending instead of truncated.
static int rotate(CyclicFile *cf)
{
    if (cf->file) {
        fclose(cf->file);
        cf->file = nullptr;
    }
    cf->size = 0;
    if (cf->nfiles > 1 && BackupFile(cf) != 0)
        return open_append(cf) ? 0 : -1;
    cf->file = fopen(cf->path, "w");
    return cf->file ? 0 : -1;
}

int CyclicFileWrite(CyclicFile *cf, const void *bytes, int len)
{
    if (!cf || !bytes || len < 0)
        return -1;
    pthread_mutex_lock(&cf->mutex);
    int written = -1;
    if (!cf->closed && (cf->file || open_append(cf)) && (cf->size < cf->size_limit || rotate(cf) == 0)) {
        written = (int)fwrite(bytes, 1, len, cf->file);
        fflush(cf->file);
        if (written > 0) {
            cf->size = written > INT_MAX - cf->size ? INT_MAX : cf->size + written;
        } else {
            long pos = ftell(cf->file);
            cf->size = pos <= 0 ? 0 : pos > INT_MAX ? INT_MAX : (int)pos;
        }
    }
    pthread_mutex_unlock(&cf->mutex);
    return written;
}

int CyclicFileSwitch(CyclicFile *cf)
{
    if (!cf)
        return -1;
    pthread_mutex_lock(&cf->mutex);
    int rc = cf->closed ? -1 : rotate(cf);
    pthread_mutex_unlock(&cf->mutex);
    return rc;
}

int CyclicFileClose(CyclicFile *cf)
{
    if (!cf)
        return -1;
    pthread_mutex_lock(&cf->mutex);
    if (cf->file)
        fclose(cf->file);
    cf->file = nullptr;
    cf->closed = 1;
    pthread_mutex_unlock(&cf->mutex);
    return 0;
}
