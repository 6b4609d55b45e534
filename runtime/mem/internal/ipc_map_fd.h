// Mapping a file the caller has already opened, shared by the mapped files
// and the shared memory built on them.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "runtime/mem/ipc_map.h"

// Maps an already open file and takes over its descriptor (closed on
// failure too).
void *ipc_map__fd(IpcMapHandle **out, int fd, const char *name, size_t size, int mode, off_t offset,
                  void *address);
