// For tests: the clock of the semi-ephemeral key cache and its reset.
#pragma once

#include <ctime>

// Replaces the clock (seconds since 1970); null puts the system clock back.
void ec__set_clock(time_t (*clock)());
// Drops every cached key pair and puts the maximum age back to 10.
void ec__reset_semi_ephemeral();
