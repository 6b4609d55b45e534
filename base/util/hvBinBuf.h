// hvBinBuf: an owned byte buffer. A sensitive buffer keeps its storage locked
// in RAM, wipes all of it before releasing it, and never shows its bytes in
// dumps.
#pragma once

#include <cstdint>
#include <cstdio>

class FwStream;
class fwString;

class hvBinBuf {
public:
    hvBinBuf();
    // n zero bytes.
    explicit hvBinBuf(uint32_t n);
    hvBinBuf(const unsigned char *bytes, uint32_t n);
    hvBinBuf(const char *bytes, uint32_t n);
    hvBinBuf(const hvBinBuf &other);
    hvBinBuf &operator=(const hvBinBuf &other);
    ~hvBinBuf();

    // Replaces the contents with a copy of n bytes (which may lie inside this
    // buffer); null bytes empty the buffer.
    void Set(const unsigned char *bytes, uint32_t n);
    void Set(const char *bytes, uint32_t n);
    // Takes the other's bytes and sensitive mark.
    void Set(const hvBinBuf &other);
    // Resizes to n bytes, keeping the storage when it holds at least n; the
    // caller then writes the bytes.
    void Set(uint32_t n);
    void Clear();
    void Append(const unsigned char *bytes, uint32_t n);
    void Append(const hvBinBuf &other);
    void Prepend(const unsigned char *bytes, uint32_t n);
    void Prepend(const hvBinBuf &other);

    bool Equal(const hvBinBuf &other) const;
    bool operator==(const hvBinBuf &other) const { return Equal(other); }
    bool operator!=(const hvBinBuf &other) const { return !Equal(other); }
    bool IsEmpty() const { return !data_ || length_ == 0; }
    uint32_t Len() const { return length_; }
    unsigned char *Data() { return data_; }
    const unsigned char *Data() const { return data_; }

    void SetSensitive(int flag);
    void Zero();

    // Hex dumps, 16 bytes to a line, each line after an indent of tabs (at
    // most 79). A sensitive buffer shows only "<sensitive, N bytes>".
    void Sprint(FwStream *stream, const char *title, int indent) const;
    void Fprint(FILE *file, int indent) const;
    // The dump through the debug facility, 20 bytes to a line.
    void Herror(const char *title) const;

private:
    void release();
    void replace(unsigned char *storage, uint32_t length, uint32_t capacity);
    void join(const unsigned char *bytes, uint32_t n, bool after);

    unsigned char *data_;
    uint32_t length_;
    // Size of the storage, which a shrinking Set keeps; the whole of it is
    // wiped and unlocked on release.
    uint32_t capacity_;
    char sensitive_;
};

// Writes a buffer to a file (created 0600) or reads a whole file into a
// buffer; 0 on success, -1 on failure.
int Buf2File(const fwString &name, const hvBinBuf &buf);
int File2Buf(const fwString &name, hvBinBuf &buf);
