// The splitter of DN texts.
#pragma once

// Splits one RDN off the front of text, rewriting text in place so that
// each keyword and value is a NUL-terminated piece of it. count is the room
// of keywords and values on entry and the number of assertions found on
// return. The rest of the text after the RDN (after its ","), or null on a
// syntax error: a keyword without "=", "=" without a value, an unterminated
// quote, or more assertions than room.
//
// Blanks (space, newline) before keywords and values are skipped; a value
// ends at "+" or ";" (another assertion of the RDN) or "," (the end of the
// RDN), with its trailing blanks removed, except at the end of the text. A
// character read right after a backslash replaces the backslash written
// before it and is never a separator; so after an escaped backslash the next
// character is escaped as well. Inside double quotes only the closing quote
// ends the value; after it anything but "," is dropped and a new assertion
// begins.
char *hvdn_explode_prefix(char *text, char **keywords, char **values, int *count);
