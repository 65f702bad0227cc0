// Small text and number routines: trimming and case for configuration
// values, fields of the host's records, decimal output and input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t MaxTextLength = 255;

std::string TrimSpaces(std::string_view t);
std::string TitleCase(std::string_view t);
void UpperCase(std::string& t);
std::string FieldToText(const uint8_t* field, size_t width);
std::string IntToText(int32_t n);
std::string GroupThousands(int64_t v);
int32_t TextToInt(std::string_view t);
