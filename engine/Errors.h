// The error types the runtime raises; platform errors are caught and logged where the caller says
// so.
#pragma once

#include <stdexcept>
#include <string>

namespace keel::engine {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bad argument; `paramName()` tells which parameter.
class ArgumentError : public Error {
public:
    ArgumentError(std::string paramName, const std::string& message)
        : Error(message.empty() ? "Value cannot be null. (Parameter '" + paramName + "')"
                                : message + " (Parameter '" + paramName + "')"),
          param(std::move(paramName)) {}
    explicit ArgumentError(std::string paramName) : ArgumentError(std::move(paramName), "") {}
    const std::string& paramName() const { return param; }

private:
    std::string param;
};

class ArgumentRangeError : public ArgumentError {
public:
    using ArgumentError::ArgumentError;
};

#define KEEL_DECLARE_ERROR(Name) \
    class Name : public Error {  \
    public:                      \
        using Error::Error;      \
    };

KEEL_DECLARE_ERROR(FormatError)
KEEL_DECLARE_ERROR(OverflowError)
KEEL_DECLARE_ERROR(IndexError)
KEEL_DECLARE_ERROR(NotSupportedError)
KEEL_DECLARE_ERROR(InvalidCastError)
KEEL_DECLARE_ERROR(IOError)
KEEL_DECLARE_ERROR(InvalidOperationError)
// A required object is missing: none was given, or an object lacks the component asked of it.
KEEL_DECLARE_ERROR(NullReferenceError)

#undef KEEL_DECLARE_ERROR

}  // namespace keel::engine
