// The time of day and the local time zone's offset from UTC.
#pragma once

#include <sys/time.h>

void GetTime(struct timeval *out);
// Seconds east of UTC now, daylight saving included. With a null argument
// the cached value is returned when there is one; anything else computes it
// afresh. 0 when the local time cannot be had.
long fw_tzoff(const void *recompute);
void fw_set_tzoff(long offset);
void fw_set_bload_time();
