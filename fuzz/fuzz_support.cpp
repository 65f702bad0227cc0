// The scratch directory, the reference line splitter and the failure
// report of the fuzz targets.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

// Gives the fuzz targets one scratch directory and a plain model of text lines to compare results
// with. MakeScratchDirectory must run first, since the path and directory switches read Scratch; a
// failed comparison prints both byte strings and aborts.
static TempDir Scratch;  // the fuzzing process's scratch directory

static void RemoveScratch() { LeaveTempDir(Scratch); }

void MakeScratchDirectory() {
  Scratch = EnterTempDir();
  LeaveScratchDirectory();
  std::atexit(RemoveScratch);
}

std::string ScratchPath(std::string_view name) { return Scratch.Path + "/" + std::string(name); }

void EnterScratchDirectory() { std::filesystem::current_path(Scratch.Path); }
void LeaveScratchDirectory() { std::filesystem::current_path(Scratch.Previous); }

std::vector<std::string> SplitTextLines(std::string_view data, std::vector<size_t>* starts) {
  data = data.substr(0, data.find('\x1A'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < data.size()) {
    size_t end = data.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = data.size();
    lines.emplace_back(data.substr(i, end - i));
    if (starts != nullptr) starts->push_back(i);
    i = end + 1;
    // CR LF is one line end: in "a\r\nb" i moves from 2 to 3, giving "a" and "b". LF CR is two,
    // with an empty line between.
    if (end < data.size() && data[end] == '\r' && i < data.size() && data[i] == '\n') ++i;
  }
  return lines;
}

std::string_view SizeWordOf(std::string_view line) {
  size_t space = line.find(' ');
  // For "A.ZIP  123 x" space is 5 and start 7, giving "123"; nothing but spaces after the first
  // word gives an empty view.
  size_t start = space == std::string_view::npos ? 0 : line.find_first_not_of(' ', space);
  if (start == std::string_view::npos) return {};
  return line.substr(start, line.find(' ', start) - start);
}

static void ShowBytes(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "%s (%zu bytes):", label, bytes.size());
  size_t shown = bytes.size() < 512 ? bytes.size() : 512;
  for (size_t i = 0; i < shown; ++i)
    std::fprintf(stderr, " %02x", static_cast<unsigned char>(bytes[i]));
  std::fprintf(stderr, "%s\n", shown < bytes.size() ? " ..." : "");
}

void FuzzFailure(const char* what, std::string_view got, std::string_view expected) {
  std::fprintf(stderr, "\nFUZZ CHECK FAILED: %s\n", what);
  ShowBytes("got", got);
  ShowBytes("expected", expected);
  // abort runs no atexit handlers, so RemoveScratch is skipped and the scratch directory stays.
  std::abort();
}
