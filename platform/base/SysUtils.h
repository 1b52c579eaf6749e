// Exceptions with fixed messages, and the text routines the forms need.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}

    const std::string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EInvalidArgument : public EMathError {
public:
    using EMathError::EMathError;
};

class EZeroDivide : public EMathError {
public:
    using EMathError::EMathError;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// A long operation stopped because its caller no longer wants the result; never shown to a user.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

// printf-style formatting into a std::string; used with the message table only.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Removes leading and trailing characters whose code is 32 or less.
std::string Trim(const std::string& text);

std::string IntToStr(int32_t value);

// Leading blanks, an optional sign, then decimal digits within 32 bits or hexadecimal digits after
// "$", "x", "X", "0x" or "0X"; nothing may follow. Raises EConvertError otherwise.
int32_t StrToInt(const std::string& text);

// The same rules without the exception.
bool TryStrToInt(const std::string& text, int32_t& value);
