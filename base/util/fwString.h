// fwString: an owned heap string with its length. A sensitive string keeps
// its storage locked in RAM and wipes it before the storage is released.
#pragma once

class fwString {
public:
    fwString();
    fwString(const char *text);
    // The first n characters (fewer when the text ends first); n of -1 is the
    // whole text.
    fwString(const char *text, int n);
    fwString(const char *text, int n, int sensitive);
    fwString(const fwString &other);
    ~fwString();

    fwString &operator=(const fwString &other);
    // Joins into new storage; the result is sensitive when either was.
    fwString &operator+=(const fwString &other);
    bool operator==(const fwString &other) const;
    bool operator!=(const fwString &other) const { return !(*this == other); }

    void Set(const char *text, int n);
    void Set(const char *text);
    void SetSensitive(int flag);
    void Zero();
    void ToLower();
    void print() const;

    int length() const { return length_; }
    // The held text; null for a string that holds nothing.
    const char *getstr() const { return text_; }
    operator const char *() const { return text_; }

private:
    void assign(const char *text, int n);
    void release();

    char *text_;
    int length_;
    char sensitive_;
};

fwString operator+(const fwString &a, const fwString &b);
fwString operator+(const fwString &a, const char *b);
