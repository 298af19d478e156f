// The NAME=value tokens of a workspace connection string, in the order they are written.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ovra {

// Tokens are separated by ";"; a token without "=" or with an empty name is passed over, and a name
// that comes twice is kept twice (callers pick the one they want). Names and values are trimmed.
std::vector<std::pair<std::wstring, std::wstring>> SplitConnectionTokens(const wchar_t* text);

}  // namespace ovra
