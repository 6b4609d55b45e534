// A small getopt over an argument vector, with the position and the option
// argument kept by the caller instead of in globals.
#pragma once

// Returns the next option letter, '?' for an unknown letter or a missing
// argument (the index then moves past the option), or -1 when no option is
// left or the index is out of range. Arguments that are not options are
// skipped; only the first letter after the hyphen counts.
int hvgetopt(int argc, char *const *argv, const char *letters, int print, char **optarg, int *optind);
