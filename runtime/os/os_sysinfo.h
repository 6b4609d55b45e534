// Facts about the system and small environment switches: processors, page
// size, kernel random bytes, the memory-mapped database switch, the debug
// switch from an environment variable, and path separators.
#pragma once

#include <cstddef>

int HvGetProcessorCount(int *count);
int HvGetPageSize(int *size);
int hv_get_random_bytes(void *buffer, int length);
int fw_use_mmap();
int check_env_debug(const char *name);
void fw_convert_path(char *path);
