// The master list's layout: the heading, the boxed area headings, the
// totals and the summary, byte for byte in code page 437 with CR LF.
// Every write is checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run_values.h"
#include "platform/host.h"
#include "text/text_file.h"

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

// Where the list has got to: the count of its bytes so far, those still
// in its buffer included.
uint64_t ListPlace();
// Takes back everything written to the list after place: from the buffer,
// or cut off the file where it has gone out already. False when the list
// cannot be cut there (standard output, a pipe): the text stays.
[[nodiscard]] bool TakeListBackTo(uint64_t place);

// The lines of an area list go into the list as write statements of many
// parts: PutListText for each part, EndListStatement after the last.
[[noreturn]] void ListWriteFailed(DosError error);
inline void PutListText(std::string_view text) {
  if (DosError e = PutText(MasterList, text)) ListWriteFailed(e);
}
inline void EndListStatement() {
  if (DosError e = EndWriteStatement(MasterList)) ListWriteFailed(e);
}
