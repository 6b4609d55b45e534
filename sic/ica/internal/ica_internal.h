// The fixed values of the ICA helpers, shared by their sources.
#pragma once

#define ICA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

enum IcaFixed : int {
    ICA_CODE,         // 6 digits: the scrambler code
    ICA_NAME_TEXT,    // 9 characters, letters and one blank
    ICA_OTP_TEXT,     // 16 characters
    ICA_OTP_ALPHABET, // 64 characters
};
// Room for the longest value and its NUL.
enum : int { ICA_FIXED_MAX = 65 };

// The value from the SIC settings, else its default, into out (at least
// ICA_FIXED_MAX bytes); false, out wiped, when the setting is malformed,
// since a value quietly replaced would change every password made from it.
bool ica__fixed(IcaFixed which, char *out);
