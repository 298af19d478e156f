// Member names without a string allocation: a LiteralBSTR lays out the memory image of a
// BSTR (the byte count directly before the characters, a zero character after them) on
// the stack or in read-only data, so its character pointer can be handed on as a BSTR.
// It must not be freed and must not outlive the call that receives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <ole/types.h>

namespace ovra {

template <size_t N>
struct LiteralBSTR {
  // `text` is a wide literal of exactly N characters.
  constexpr LiteralBSTR(const wchar_t (&text)[N + 1]) : byteCount(static_cast<uint32_t>(N * sizeof(OLECHAR))) {
    for (size_t i = 0; i <= N; ++i) chars[i] = text[i];
  }
  BSTR get() const { return const_cast<BSTR>(chars); }
  operator BSTR() const { return get(); }

  uint32_t byteCount;
  OLECHAR chars[N + 1] = {};
};

template <size_t M>
LiteralBSTR(const wchar_t (&)[M]) -> LiteralBSTR<M - 1>;

static_assert(offsetof(LiteralBSTR<3>, chars) == sizeof(uint32_t), "the count sits right before the characters");

}  // namespace ovra
