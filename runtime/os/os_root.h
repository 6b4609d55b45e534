// Where the operating-system files are read from: "/proc" and "/etc" in a
// running program. Tests point them at a directory of their own so that
// they never read or write the real system files. The setters keep a copy.
#pragma once

const char* hv_proc_root();
const char* hv_etc_root();
void hv_set_proc_root(const char* dir);
void hv_set_etc_root(const char* dir);
