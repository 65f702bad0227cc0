// What the fuzz targets share: a scratch directory made current for the
// whole fuzzing process, the line rules of a DOS text file written out
// plainly as the model the product is checked against, and the check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Makes a fresh directory under /tmp for the fuzzing process, removed when
// the process ends normally. The current directory stays where it was, so
// that libFuzzer's relative paths (corpus, artifacts) keep their meaning.
void MakeScratchDirectory();
// A name in the scratch directory, as an absolute path.
std::string ScratchPath(std::string_view name);
// The current directory: the scratch directory while an input is tried
// (for files named relative to it, like palvorn.cfg), then back again.
void EnterScratchDirectory();
void LeaveScratchDirectory();

// The lines of a text file's data: the data ends at the first Ctrl-Z; CR,
// LF and CR LF each end a line; the last line needs no line end. Lines are
// whole, however long. starts, when given, gets each line's offset.
std::vector<std::string> SplitTextLines(std::string_view data,
                                        std::vector<size_t>* starts = nullptr);

// The size word of an entry line: the run of non-spaces after the line's
// first run of spaces; a line without a space is its own word.
std::string_view SizeWordOf(std::string_view line);

// A broken expectation: says what differed and aborts, which libFuzzer
// reports as a crash with the input saved.
[[noreturn]] void FuzzFailure(const char* what, std::string_view got, std::string_view expected);

inline void FuzzCheck(bool ok, const char* what, std::string_view got = {},
                      std::string_view expected = {}) {
  if (!ok) FuzzFailure(what, got, expected);
}
