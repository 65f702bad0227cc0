// The master list's layout: the heading, the boxed area headings, the
// totals and the summary, byte for byte in code page 437 with CR LF.
// Every write is checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

void WriteRule();
void WriteCentred(std::string_view text);
std::string FormatDateLine(uint16_t hour, uint16_t minute, uint16_t year, uint16_t month,
                           uint16_t day, uint16_t weekday);
void WriteListHeader();
void WriteAreaHeading(std::string_view areaName);
void WriteNoFilesLine();
void WriteAreaTotals(int32_t fileCount, int64_t byteTotal);
void WriteListSummary(int32_t areas, int32_t cdAreas, int32_t files, int64_t bytes);

// Copies text into the list, checked; for the lines of the area lists.
void WriteListText(std::string_view text);
void WriteListLineEnd();
