// The character state machine that splits one RDN off a DN text.
#include "cert/dn/dn_parse.h"
#include "cert/dn/internal/dn_internal.h"

namespace {

enum State {
    BeforeKeyword, // 0
    InKeyword,     // 1
    AfterKeyword,  // 2
    AfterEquals,   // 3
    InValue,       // 4
    InQuotedValue, // 5
    AfterQuote,    // 6
};

bool is_blank(char c)
{
    return c == ' ' || c == '\n';
}

// Ends the value written from start up to w without its trailing blanks.
void end_trimmed(char *start, char *w)
{
    while (w > start && is_blank(w[-1]))
        --w;
    *w = '\0';
}

} // namespace

// Splits one RDN by overwriting text in place. The keywords and values point into text. *count
// gives the room on entry and the number of assertions on return. The result points past the
// ending comma, or at the terminating zero.
char *hvdn_explode_prefix(char *text, char **keywords, char **values, int *count)
{
    if (!text || !count)
        return nullptr;
    // Text made only of blanks returns at once with a count of 0.
    const int room = *count;
    int n = 0;
    *count = 0;
    State state = BeforeKeyword;
    // Pieces are written in place from w, which never passes the character
    // being read.
    char *w = nullptr;
    char prev = '\0';
    char *r = text;
    for (; *r; ++r) {
        const char c = *r;
        // prev is the previous raw character. A backslash is written out first and then
        // overwritten by the character it escapes, so "a\,b" is stored as "a,b".
        const bool escaped = prev == '\\';
        prev = c;
        switch (state) {
        case BeforeKeyword:
            if (is_blank(c))
                break;
            // The room is checked before a keyword starts, so a text needing more assertions than
            // *count fails with null instead of writing past the arrays.
            if (n == room) {
                DN_DEBUG("dn_explode_prefix: Too many assertions in prefix. %d %d", n, room);
                return nullptr;
            }
            keywords[n] = w = r;
            *w++ = c;
            state = InKeyword;
            break;
        case InKeyword:
            // A blank or an '=' ends the keyword. The zero written here overwrites only text that
            // has already been read.
            if (is_blank(c) || c == '=') {
                *w = '\0';
                state = c == '=' ? AfterEquals : AfterKeyword;
            } else {
                *w++ = c;
            }
            break;
        case AfterKeyword:
            if (is_blank(c))
                break;
            // After the keyword's blanks, only '=' may come; anything else fails.
            if (c != '=')
                return nullptr;
            state = AfterEquals;
            break;
        case AfterEquals:
            if (is_blank(c))
                break;
            if (c == '"') {
                // A quoted value starts just after the quote, and that quote is not copied.
                values[n++] = w = r + 1;
                state = InQuotedValue;
            } else {
                values[n++] = w = r;
                *w++ = c;
                state = InValue;
            }
            break;
        case InValue:
            if (escaped) {
                w[-1] = c;
            } else if (c == '+' || c == ';') {
                // '+' or ';' ends this value with trailing blanks trimmed and starts another
                // assertion in the same RDN.
                end_trimmed(values[n - 1], w);
                state = BeforeKeyword;
            } else if (c == ',') {
                end_trimmed(values[n - 1], w);
                *count = n;
                return r + 1;
            } else {
                *w++ = c;
            }
            break;
        case InQuotedValue:
            if (escaped) {
                w[-1] = c;
            } else if (c == '"') {
                *w = '\0';
                state = AfterQuote;
            } else {
                *w++ = c;
            }
            break;
        case AfterQuote:
            // Any character other than ',' after a closing quote is consumed and starts a new
            // assertion. That includes '+' and blanks, so "\"x\" ,b=c" keeps b=c in the same RDN.
            if (c == ',') {
                *count = n;
                return r + 1;
            }
            state = BeforeKeyword;
            break;
        }
    }
    // A value that reaches the end of the text is terminated at w without trimming its trailing
    // blanks. A keyword with no value, or an unclosed quote, makes the function return null.
    switch (state) {
    case InValue:
        *w = '\0';
        [[fallthrough]];
    case BeforeKeyword:
    case AfterQuote:
        *count = n;
        return r;
    default:
        return nullptr;
    }
}
