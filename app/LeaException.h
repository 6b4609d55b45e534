#ifndef TARNWICK_LEA_EXCEPTION_H
#define TARNWICK_LEA_EXCEPTION_H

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

} // namespace Tarnwick

#endif
