// The fresh list's hidden names beside its target, .NAME.<pid>.<tail>,
// as both platform layers make them and as the next run recognises the
// ones that a dead run left behind. The tail is the attempt's number, or
// (Linux, after the first attempt) a number nobody can guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int HiddenNameAttempts = 100;  // attempts 0 to 99 for one process
constexpr uint32_t HiddenNameTailMost = 999999999;  // the largest tail: nine digits

// The value of text when it is nothing but 1 to 9 decimal digits, else -1.
template <class Char>
int32_t HiddenNameDigits(std::basic_string_view<Char> text) {
  if (text.empty() || text.size() > 9) return -1;
  int32_t value = 0;
  for (Char c : text) {
    if (c < Char('0') || c > Char('9')) return -1;
    value = value * 10 + static_cast<int32_t>(c - Char('0'));
  }
  return value;
}

// The process number in what follows ".NAME." in a hidden name,
// "<pid>.<tail>", or 0 when it is not a tail that a run makes.
template <class Char>
uint32_t HiddenNameTailProcess(std::basic_string_view<Char> tail) {
  size_t dot = tail.find(Char('.'));
  if (dot == std::basic_string_view<Char>::npos) return 0;
  int32_t pid = HiddenNameDigits(tail.substr(0, dot));
  int32_t number = HiddenNameDigits(tail.substr(dot + 1));
  return pid > 0 && number >= 0 ? static_cast<uint32_t>(pid) : 0;
}
