// The process-wide table of named DH groups, shared by the lookup, loading
// and precomputation sources. Read and change it only between
// dh__lock_table and dh__unlock_table.
#pragma once

#include <string>
#include <vector>

struct DhGroupRow {
    std::string name;
    int priv_bits = 0;              // default private-key length
    std::vector<unsigned char> mod; // modulus, big-endian
    std::vector<unsigned char> gen; // generator, big-endian
    int ike_group = 0;              // 0 when the group has no IKE number
};

// Whether the table lock exists (it is made once, at the first use of any
// of these; false when it cannot be made), take it, give it back; each
// false on failure.
bool dh__make_table_lock();
bool dh__lock_table();
bool dh__unlock_table();

// The rows in force: the built-in ones, the loaded ones, or none after a
// loaded table was destroyed.
const std::vector<DhGroupRow> &dh__rows();
// The first row of that name, or null.
const DhGroupRow *dh__find_row(const char *name);
// Replaces a loaded table by rows (the table takes them over).
void dh__install_rows(std::vector<DhGroupRow> *rows);
// Frees a loaded table and leaves none; the number of groups it held, or
// -1 when the built-in table is in force.
int dh__drop_loaded_rows();

// For tests: the built-in table in force again.
void dh__restore_builtin();
