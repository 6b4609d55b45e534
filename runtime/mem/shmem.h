// File-backed shared memory: a named region is a file, by default
// "HVX_shmem_<name>" in the product's temporary directory, grown to the
// requested size and mapped shared. The first process to map it is its
// owner, and only the owner removes the file when it lets the region go.
#pragma once

#include <cstddef>

#include "runtime/mem/ipc_map.h"

struct IpcShmHandle {
    IpcMapHandle *map;
    char *path;
};

// Mode 2 maps read-write (file permissions 0660), 1 and 3 read-only (0440).
// The file is given to the owner user (user and group 0 when there is no
// such user).
void *IpcShmAllocExOwnedBy(IpcShmHandle **out, const char *name, size_t size, int mode, const char *owner);
void *IpcShmAllocEx(IpcShmHandle **out, const char *name, size_t size, int mode, void *unused);
void *IpcShmAlloc(IpcShmHandle **out, const char *name, size_t size, int mode);
void IpcShmFree(IpcShmHandle *handle);
int IpcShmOwner(const IpcShmHandle *handle);
int IpcShmExist(const IpcShmHandle *handle);
