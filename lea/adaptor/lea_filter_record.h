// Between the records the LEA client delivers and generic records: a
// generic record becomes a LEA record of its visible fields, a LEA record
// a generic record of all its fields.
#pragma once

#include "lea/client/lea_client.h"

struct nexalrecord;

// A new LEA record (released with lea_free_rec) with, in list order, one
// field per field of status 0 or 2: attribute id, LEA type, value (texts
// copied) and dictionary id. A value without LEA form (a UUID among them)
// fails the whole record: -1 and *out null.
int nexal_record_to_lea_client_record(const nexalrecord *record, lea_record_type **out);
// A new generic record with one field per LEA field; 0 or -1.
int lea_client_record_to_nexal_record(const lea_record_type *record, nexalrecord **out);
// Releases a LEA record made by nexal_record_to_lea_client_record: its
// texts and UUIDs, its fields and the record. Null is allowed.
void lea_free_rec(lea_record_type *record);
