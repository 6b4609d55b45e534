#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace Tarnwick {

// Base of every failure that ends the daemon; main maps each class to an
// exit code.
class LeaException : public std::exception {
public:
    virtual ~LeaException() = default;
};

// No arguments, or -h: main prints the help.
class LeaExceptionHelpNeeded : public LeaException {
public:
    virtual ~LeaExceptionHelpNeeded() = default;
};

// An unusable command line or configuration file. The option text tells
// main which of its two messages applies ("-s" for the configuration file).
class LeaExceptionBadOption : public LeaException {
public:
    LeaExceptionBadOption(const std::string &option, const std::string &argument);
    virtual ~LeaExceptionBadOption() = default;

    std::string GetBadOption() const;

private:
    std::string option_;
    std::string argument_;
};

// The shape shared by the failures that carry an error code: the code, and
// its text looked up when asked for. Each subclass says where the text comes
// from.
class CodedLeaException : public LeaException {
public:
    virtual ~CodedLeaException() = default;

    int32_t GetErrorCode() const;
    // The text for the code, or an empty string when there is none.
    std::string GetErrorCodeText() const;

protected:
    explicit CodedLeaException(int32_t errorCode);

    // The text for the code, or null when there is none.
    virtual const char *TextOf(int32_t errorCode) const = 0;

private:
    int32_t errorCode_;
};

} // namespace Tarnwick
