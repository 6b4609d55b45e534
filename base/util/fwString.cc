// Owned strings with optional sensitive storage.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/util/fwString.h"
#include "base/util/internal/storage_lock.h"
#include "base/util/secure_mem.h"

fwString::fwString() : text_(nullptr), length_(0), sensitive_(0) {}

fwString::fwString(const char *text) : fwString(text, -1, 0) {}

fwString::fwString(const char *text, int n) : fwString(text, n, 0) {}

fwString::fwString(const char *text, int n, int sensitive) : text_(nullptr), length_(0), sensitive_(0)
{
    // SetSensitive runs while text_ is still null, so it only sets the flag; assign then locks the
    // fresh storage.
    SetSensitive(sensitive);
    assign(text, n);
}

fwString::fwString(const fwString &other) : text_(nullptr), length_(0), sensitive_(other.sensitive_)
{
    // The flag is copied before assign, so the copy's storage is locked from the moment it is
    // made.
    assign(other.text_, other.length_);
}

fwString::~fwString()
{
    release();
    length_ = 0;
}

// Copies at most n characters of text into new storage; it never reads past
// the text's final 0, whatever n says.
void fwString::assign(const char *text, int n)
{
    // assign overwrites text_ without freeing it; every caller starts from null or calls release
    // first. An n below -1 leaves a null string.
    text_ = nullptr;
    length_ = 0;
    if (!text || n < -1)
        return;
    size_t len = n == -1 ? strlen(text) : strnlen(text, (size_t)n);
    text_ = new char[len + 1];
    if (sensitive_)
        hv__lock_storage(text_, len + 1);
    memcpy(text_, text, len);
    text_[len] = '\0';
    length_ = (int)len;
}

void fwString::release()
{
    if (!text_)
        return;
    if (sensitive_) {
        // The wipe and unlock cover length_ + 1 bytes, the same span assign locked, terminator
        // included.
        hv_wipe(text_, (size_t)length_ + 1);
        hv__unlock_storage(text_, (size_t)length_ + 1);
    }
    delete[] text_;
    text_ = nullptr;
}

fwString &fwString::operator=(const fwString &other)
{
    if (this == &other)
        return *this;
    release();
    sensitive_ = other.sensitive_;
    assign(other.text_, other.length_);
    return *this;
}

fwString &fwString::operator+=(const fwString &other)
{
    // Appending a string to itself works: joined is filled from text_ before release frees it, so
    // a += a doubles the text.
    char sensitive = sensitive_ || other.sensitive_;
    size_t len = (size_t)length_ + (size_t)other.length_;
    char *joined = new char[len + 1];
    if (sensitive)
        hv__lock_storage(joined, len + 1);
    if (length_)
        memcpy(joined, text_, length_);
    if (other.length_)
        memcpy(joined + length_, other.text_, other.length_);
    joined[len] = '\0';
    release();
    text_ = joined;
    length_ = (int)len;
    sensitive_ = sensitive;
    return *this;
}

bool fwString::operator==(const fwString &other) const
{
    // Only the held bytes are compared, so a null string and one holding "" are equal (both have
    // length 0).
    return length_ == other.length_ && (length_ == 0 || memcmp(text_, other.text_, length_) == 0);
}

void fwString::Set(const char *text, int n)
{
    release();
    assign(text, n);
}

void fwString::Set(const char *text)
{
    // A null text becomes Set(null, 0), which assign turns into a null string.
    Set(text, text ? (int)strlen(text) : 0);
}

void fwString::SetSensitive(int flag)
{
    // Only storage already held is locked or unlocked here; later storage is locked by assign or
    // += according to the flag.
    if (text_) {
        if (flag)
            hv__lock_storage(text_, (size_t)length_ + 1);
        else
            hv__unlock_storage(text_, (size_t)length_ + 1);
    }
    sensitive_ = flag ? 1 : 0;
}

void fwString::Zero()
{
    // The characters are overwritten but length_ and the final 0 stay, so length() is unchanged
    // afterwards.
    hv_wipe(text_, (size_t)length_);
}

void fwString::ToLower()
{
    for (int i = 0; i < length_; i++)
        text_[i] = (char)tolower((unsigned char)text_[i]);
}

void fwString::print() const
{
    puts(text_ ? text_ : "");
}

fwString operator+(const fwString &a, const fwString &b)
{
    fwString r(a);
    r += b;
    return r;
}

fwString operator+(const fwString &a, const char *b)
{
    fwString r(a);
    // A null b adds nothing, since fwString(null) holds no text.
    r += fwString(b);
    return r;
}
