// The secret that a change through the page needs: made from the operating
// system's random source when the server starts, printed once on its console,
// and compared in constant time so that the time of a refusal says nothing
// about how much of a guess was right.
#pragma once

#include <string>

namespace serve {

// 32 random bytes from the operating system as 64 lower-case hex digits;
// false with *error when the system gave none (the server then does not
// allow changes rather than use a weak secret).
bool MakeToken(std::string* token, std::string* error);

// Whether given equals expected, in a time that depends only on their
// lengths.
bool SameToken(const std::string& given, const std::string& expected);

}  // namespace serve
