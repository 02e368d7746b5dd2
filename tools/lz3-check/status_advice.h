// The plug-in's status texts, as lz3-check judges them and explains them to a user.
#pragma once

#include <string>

namespace lz3check {

// The status while the selected device streams.
constexpr char kReceiving[] = "Receiving USB audio";

// What the status means and what to do about it, in one line, as the README's table
// says it.
std::string statusAdvice(const std::string& status);

} // namespace lz3check
