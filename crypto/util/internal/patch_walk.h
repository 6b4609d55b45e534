// The walk shared by obscuring and restoring a set.
#pragma once

struct fwset;

// Scrambles the listed members of every object below set with mode; each
// object is visited once, however often it is reached.
void hv_patch__walk(fwset *set, const char *const *names, const unsigned char *code, int mode);
