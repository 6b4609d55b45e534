// Where the operating-system files are read from: "/proc" and "/etc" in a
// running program. Tests point them at a directory of their own so that
// they never read or write the real system files. The setters keep a copy.
#pragma once

const char *hv__proc_root();
const char *hv__etc_root();
void hv__set_proc_root(const char *dir);
void hv__set_etc_root(const char *dir);
