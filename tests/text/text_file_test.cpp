// The text layer on real files through the ordinary driver: how lines are
// split, long lines handed out in pieces, and the 128-byte traffic between
// the layer and the routine slots of a TextFileBlock.
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "share/shared_text.h"
#include "support/temp_dir.h"

namespace {

class TextFileTest : public testing::Test {
 protected:
  void SetUp() override { dir = EnterTempDir(); }
  void TearDown() override { LeaveTempDir(dir); }
  TempDir dir;
};

// Every line of a file as ReadLine gives them, until AtEndOfData says the
// data has ended. A file that never ends would stop the loop at 1000 lines.
std::vector<std::string> ReadAllLines(const std::string& name) {
  std::vector<std::string> lines;
  TextFileBlock f;
  AssignText(f, name);
  EXPECT_EQ(OpenTextForInput(f), 0);
  for (int guard = 0; guard < 1000; ++guard) {
    bool atEnd = false;
    EXPECT_EQ(AtEndOfData(f, &atEnd), 0);
    if (atEnd) break;
    std::string line;
    EXPECT_EQ(ReadLine(f, line), 0);
    lines.push_back(line);
  }
  EXPECT_EQ(CloseText(f), 0);
  return lines;
}

// A line of n distinct-looking characters, so that a cut in the wrong
// place shows.
std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// The routine slots put back by the counting routines below; one block at
// a time.
TextRoutine RealTransfer = nullptr;
TextRoutine RealFlush = nullptr;
TextRoutine RealClose = nullptr;
struct Transfer {
  uint32_t NextIndexBefore, FillCountAfter, NextIndexAfter;
};
std::vector<Transfer> Transfers;
int Flushes = 0;
int Closes = 0;

uint16_t CountingTransfer(TextFileBlock& f) {
  uint32_t before = f.NextIndex;
  uint16_t e = RealTransfer(f);
  Transfers.push_back({before, f.FillCount, f.NextIndex});
  return e;
}
uint16_t CountingFlush(TextFileBlock& f) {
  ++Flushes;
  return RealFlush(f);
}
uint16_t CountingClose(TextFileBlock& f) {
  ++Closes;
  return RealClose(f);
}
uint16_t FailingTransfer(TextFileBlock&) { return 101; }

// Puts the counting routines into the slots of a block the driver opened.
void CountTraffic(TextFileBlock& f) {
  RealTransfer = f.TransferRoutine;
  RealFlush = f.FlushRoutine;
  RealClose = f.CloseRoutine;
  f.TransferRoutine = CountingTransfer;
  f.FlushRoutine = CountingFlush;
  f.CloseRoutine = CountingClose;
  Transfers.clear();
  Flushes = Closes = 0;
}

struct SplitCase {
  const char* What;
  std::string Bytes;
  std::vector<std::string> Lines;
};

TEST_F(TextFileTest, SplitsLinesAtEveryLineEndAndStopsAtCtrlZ) {
  const std::string x127(127, 'x'), x125(125, 'x'), x126(126, 'x');
  const std::string Z(1, static_cast<char>(CtrlZ));
  const SplitCase cases[] = {
      {"CR", "a\rbc\r", {"a", "bc"}},
      {"LF", "a\nbc\n", {"a", "bc"}},
      {"CR LF", "a\r\nbc\r\n", {"a", "bc"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines", "\r\n\r\n\n\rz", {"", "", "", "", "z"}},
      {"CR LF across the buffer's end", x127 + "\r\nnext\r\n", {x127, "next"}},
      {"empty line's CR LF across the buffer's end", x125 + "\r\n\r\nnext", {x125, "", "next"}},
      {"CR ends the buffer, no LF after it", x127 + "\rnext", {x127, "next"}},
      {"LF ends the buffer", x127 + "\nnext", {x127, "next"}},
      {"Ctrl-Z mid-line", "ab" + Z + "cd\r\nef\r\n", {"ab"}},
      {"Ctrl-Z at the start", Z + "abc\r\n", {}},
      {"Ctrl-Z after a line end", "ab\r\n" + Z + "\r\n", {"ab"}},
      {"Ctrl-Z between CR and LF", "ab\r" + Z + "\n", {"ab"}},
      {"Ctrl-Z as byte 129", std::string(128, 'q') + Z + "rest", {std::string(128, 'q')}},
      {"last line without line end", "a\r\nlast", {"a", "last"}},
      {"empty file", "", {}},
      {"exactly 128 bytes", x126 + "\r\n", {x126}},
      {"exactly 128 bytes, no line end", std::string(128, 'y'), {std::string(128, 'y')}},
      {"line of 255 kept whole", Pattern(255) + "\r\nz", {Pattern(255), "z"}},
      {"line of 256 cut", Pattern(256) + "\r\nz", {Pattern(255), "z"}},
      {"line of 1000 cut, rest skipped", Pattern(1000) + "\nz\n", {Pattern(255), "z"}},
      {"cut line without line end", Pattern(300), {Pattern(255)}},
      {"tabs, zero and high bytes are text",
       std::string("\t\xFE\x80 \x00!\r\n", 8),
       {std::string("\t\xFE\x80 \x00!", 6)}},
  };
  for (const SplitCase& c : cases) {
    WriteFile("LIST.TXT", c.Bytes);
    EXPECT_EQ(ReadAllLines("LIST.TXT"), c.Lines) << c.What;
  }
}

TEST_F(TextFileTest, CtrlZStaysNextOnceTheDataHasEnded) {
  WriteFile("LIST.TXT", "ab\x1a" + std::string("cd"));
  TextFileBlock f;
  AssignText(f, "LIST.TXT");
  ASSERT_EQ(OpenTextForInput(f), 0);
  std::string line;
  ASSERT_EQ(ReadLine(f, line), 0);
  EXPECT_EQ(line, "ab");
  for (int i = 0; i < 3; ++i) {
    bool atEnd = false;
    ASSERT_EQ(AtEndOfData(f, &atEnd), 0);
    EXPECT_TRUE(atEnd);
    ASSERT_EQ(ReadLine(f, line), 0);
    EXPECT_EQ(line, "");
    EXPECT_EQ(f.NextIndex, 2);  // the layer does not move past the Ctrl-Z
  }
  EXPECT_EQ(CloseText(f), 0);
}

TEST_F(TextFileTest, ReadLinePieceHandsOutALongLineWholeInBufferSizedPieces) {
  const std::string line = Pattern(1000);
  WriteFile("LIST.TXT", line + "\r\nnext");
  TextFileBlock f;
  AssignText(f, "LIST.TXT");
  ASSERT_EQ(OpenTextForInput(f), 0);
  std::string whole;
  bool lineEnded = false;
  int pieces = 0;
  while (!lineEnded && pieces < 100) {
    std::string_view piece;
    ASSERT_EQ(ReadLinePiece(f, &piece, &lineEnded), 0);
    EXPECT_LE(piece.size(), 128u);
    whole += piece;
    ++pieces;
  }
  EXPECT_EQ(whole, line);
  EXPECT_GE(pieces, 8);  // 1000 bytes do not pass through a 128-byte buffer in fewer
  std::string next;
  ASSERT_EQ(ReadLine(f, next), 0);
  EXPECT_EQ(next, "next");
  EXPECT_EQ(CloseText(f), 0);
}

// The lines of a file, whole however long, as ReadLinePiece hands them out
// one piece at a time: the reference for ReadLinePieces.
std::vector<std::string> WholeLinesByPiece(const std::string& name) {
  std::vector<std::string> lines;
  TextFileBlock f;
  AssignText(f, name);
  EXPECT_EQ(OpenTextForInput(f), 0);
  for (int guard = 0; guard < 10000; ++guard) {
    bool atEnd = false;
    EXPECT_EQ(AtEndOfData(f, &atEnd), 0);
    if (atEnd) break;
    std::string line;
    for (bool lineEnded = false; !lineEnded;) {
      std::string_view piece;
      EXPECT_EQ(ReadLinePiece(f, &piece, &lineEnded), 0);
      line += piece;
    }
    lines.push_back(line);
  }
  EXPECT_EQ(CloseText(f), 0);
  return lines;
}

// The same lines as ReadLinePieces hands them out, at most room pieces a
// call, checking what every call promises: pieces inside the buffer's
// filled part, only the last piece of a call without its line end and
// never empty, CrLf only where the buffer holds CR LF behind the text, one
// flush per line end, and nothing more once the data has ended.
std::vector<std::string> WholeLinesByPieces(const std::string& name, size_t room) {
  std::vector<std::string> lines;
  TextFileBlock f;
  AssignText(f, name);
  EXPECT_EQ(OpenTextForInput(f), 0);
  CountTraffic(f);
  std::string line;
  bool open = false;
  int lineEnds = 0, ended = 0;
  for (int guard = 0; guard < 10000 && ended < 2; ++guard) {
    LinePiece pieces[TextBufferSize + 1];
    size_t count = 99;
    EXPECT_EQ(ReadLinePieces(f, pieces, room, &count), 0);
    EXPECT_LE(count, room);
    if (count == 0) {
      if (open && ended == 0) lines.push_back(line);
      ++ended;  // a second call must hand out nothing either
      continue;
    }
    EXPECT_EQ(ended, 0) << "pieces after the end of the data";
    for (size_t i = 0; i < count; ++i) {
      const LinePiece& p = pieces[i];
      EXPECT_LE(p.Start + p.Length, f.FillCount);
      const char* text = reinterpret_cast<const char*>(f.BufferRef) + p.Start;
      if (!p.LineEnded) {
        EXPECT_GT(p.Length, 0);
        EXPECT_EQ(i + 1, count);
      }
      if (p.CrLf) {
        EXPECT_TRUE(p.LineEnded);
        EXPECT_LE(p.Start + p.Length + 2, f.FillCount);
        EXPECT_EQ(std::string(text + p.Length, 2), "\r\n");
      }
      line.append(text, p.Length);
      open = !p.LineEnded;
      if (p.LineEnded) {
        lines.push_back(line);
        line.clear();
        ++lineEnds;
      }
    }
  }
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(Flushes, lineEnds);
  EXPECT_EQ(CloseText(f), 0);
  return lines;
}

TEST_F(TextFileTest, ReadLinePiecesHandsOutTheLinesOfReadLinePiece) {
  const std::string Z(1, static_cast<char>(CtrlZ));
  std::vector<std::string> texts = {
      "", "a", "a\r\nbc\r\n", "a\rb\nc\n\rd", "\r\n\r\n\n\r\r",
      std::string(127, 'x') + "\r\nnext", std::string(127, 'x') + "\rnext",
      std::string(126, 'x') + "\r\r\nnext", std::string(127, '\r') + "\n\n",
      std::string(128, 'q') + "\r", std::string(128, 'q') + "\r\n" + Z,
      "ab" + Z + "cd\r\n", "ab\r" + Z + "\n", Z + "x", Pattern(1000) + "\r\nz",
      std::string(255, '\n'), std::string(256, '\r')};
  std::mt19937 rng(20261222);
  const std::string alphabet = std::string("aaaaaaaab      \r\r\n\n") + Z;
  // Then with the other bytes below and just above Ctrl-Z, which the line
  // split meets among its candidate stop bytes and must let pass.
  const std::string controls = alphabet + std::string("\t\t\0\x19\x0C\x1B\x1F", 7);
  for (int n = 0; n < 400; ++n) {
    const std::string& letters = n < 300 ? alphabet : controls;
    std::string text(std::uniform_int_distribution<size_t>(0, 700)(rng), 'a');
    for (char& c : text) c = letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
    if (n % 2 == 0) std::erase(text, CtrlZ);  // half of them run to the file's end
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    WriteFile("LIST.TXT", text);
    std::vector<std::string> want = WholeLinesByPiece("LIST.TXT");
    for (size_t room : {size_t{1}, size_t{2}, size_t{TextBufferSize + 1}}) {
      EXPECT_EQ(WholeLinesByPieces("LIST.TXT", room), want) << "room " << room << ": [" << text << "]";
    }
  }
}

// The lines as the area scan reads them: a run of whole CR LF lines
// wherever a line starts, the pieces of lines where there is none (one
// piece to go on with a line begun). Through the ordinary driver's
// 128-byte refills, or through the shared driver's windows. Checks what a
// run promises: whole lines inside the buffer's filled part, each ending
// in CR LF, every CR of the run and nothing else in its map, no Ctrl-Z.
std::vector<std::string> WholeLinesByRuns(const std::string& name, bool windows) {
  std::vector<std::string> lines;
  TextFileBlock f;
  if (windows) {
    PrepareSharedText(f, name);
  } else {
    AssignText(f, name);
  }
  EXPECT_EQ(OpenTextForInput(f), 0);
  if (windows) ReadInWindows(f);
  std::string line;
  bool open = false;
  for (int guard = 0; guard < 100000; ++guard) {
    if (!open) {
      std::string_view run;
      uint64_t crs[CrLfRunMost / 64];
      EXPECT_EQ(ReadCrLfLines(f, &run, crs), 0);
      if (!run.empty()) {
        const char* buffer = reinterpret_cast<const char*>(f.BufferRef);
        EXPECT_TRUE(run.data() >= buffer && run.data() + run.size() <= buffer + f.FillCount);
        EXPECT_LE(run.size(), CrLfRunMost);
        EXPECT_EQ(run.substr(run.size() - 2), "\r\n");
        EXPECT_EQ(run.find('\x1a'), std::string_view::npos);
        size_t from = 0;
        for (size_t k = 0; k < run.size(); ++k) {
          bool marked = (crs[k / 64] >> (k % 64) & 1) != 0;
          EXPECT_EQ(marked, run[k] == '\r') << "byte " << k << " of a run";
          if (run[k] == '\r') {
            EXPECT_EQ(run[k + 1], '\n');
            lines.push_back(std::string(run.substr(from, k - from)));
            EXPECT_EQ(lines.back().find_first_of("\r\n"), std::string::npos);
            from = k + 2;
          }
        }
        continue;
      }
    }
    LinePiece pieces[TextBufferSize + 1];
    size_t count = 0;
    EXPECT_EQ(ReadLinePieces(f, pieces, open ? 1 : std::size(pieces), &count), 0);
    if (count == 0) break;
    for (size_t i = 0; i < count; ++i) {
      line.append(reinterpret_cast<const char*>(f.BufferRef) + pieces[i].Start, pieces[i].Length);
      open = !pieces[i].LineEnded;
      if (!open) {
        lines.push_back(line);
        line.clear();
      }
    }
  }
  if (open) lines.push_back(line);
  EXPECT_EQ(CloseText(f), 0);
  return lines;
}

// Around the ends of the runs (4 KiB), of the windows (128 KiB) and of the
// 128-byte refills: lines that end in CR LF with odd lines among them, a
// CR LF split by an end, a Ctrl-Z at one.
TEST_F(TextFileTest, RunsOfCrLfLinesReadAsTheLinesOfReadLinePiece) {
  const std::string Z(1, static_cast<char>(CtrlZ));
  std::mt19937 rng(20261223);
  auto crlfLines = [&](size_t size) {
    std::string text;
    while (text.size() < size)
      text += Pattern(std::uniform_int_distribution<size_t>(0, 300)(rng)) + "\r\n";
    return text;
  };
  std::vector<std::string> texts = {"",         "\r\n",     "a\r\n",  "a\r\nb",
                                    "a\rb\r\n", "a\nb\r\n", "\r\n\n", "a\r\n" + Z + "b\r\n",
                                    Z,          "x\r\r\n",  "\n\r\n"};
  for (size_t end : {size_t{128}, size_t{4096}, size_t{8192}, size_t{131072}, size_t{262144}}) {
    for (size_t shift : {0, 1, 2, 3}) {
      std::string text = std::string(end - shift, 'x') + "\r\n" + crlfLines(5000);
      texts.push_back(text);
      text[end - shift + 1] = 'y';  // a CR alone at the end
      texts.push_back(text);
      texts.push_back(std::string(end - shift, 'x') + "\n" + crlfLines(300));
      texts.push_back(std::string(end - shift, 'x') + "\r" + Z + crlfLines(300));
    }
  }
  // A CR alone as the second window's last byte, then the file's end: the
  // empty refill that finds no LF after it leaves the buffer holding that
  // window, whose first byte is the LF of a CR LF split by the first one.
  texts.push_back(std::string(131071, 'x') + "\r\n" + std::string(131070, 'y') + "\r");
  for (int n = 0; n < 30; ++n) {
    std::string text = crlfLines(300000);
    for (int odd = std::uniform_int_distribution<int>(0, 6)(rng); odd > 0; --odd) {
      size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
      const char* odds[] = {"\r", "\n", "\t", "\r\r\n", "\n\r"};
      text.insert(at, odds[std::uniform_int_distribution<size_t>(0, 4)(rng)]);
    }
    if (n % 5 == 4) text.insert(text.size() / 2, Z);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    WriteFile("LIST.TXT", text);
    std::vector<std::string> want = WholeLinesByPiece("LIST.TXT");
    for (bool windows : {false, true}) {
      std::vector<std::string> got = WholeLinesByRuns("LIST.TXT", windows);
      ASSERT_EQ(got.size(), want.size())
          << (windows ? "windows" : "refills") << ", " << text.size() << " bytes";
      EXPECT_TRUE(got == want) << (windows ? "windows" : "refills") << ", " << text.size()
                               << " bytes";
    }
  }
}

struct ReadTrafficCase {
  size_t Size;
  std::vector<uint32_t> Fills;  // FillCount after each refill
};

// One refill per 128 bytes, each handing out from index 0; a last refill
// that brings nothing says the data has ended.
TEST_F(TextFileTest, ReadingRefillsTheBufferIn128ByteBlocks) {
  const ReadTrafficCase cases[] = {
      {0, {0}}, {1, {1, 0}}, {128, {128, 0}}, {129, {128, 1, 0}}, {300, {128, 128, 44, 0}}};
  for (const ReadTrafficCase& c : cases) {
    std::string bytes = Pattern(c.Size);
    for (size_t i = 40; i < bytes.size(); i += 41) bytes[i] = '\n';
    WriteFile("LIST.TXT", bytes);
    TextFileBlock f;
    AssignText(f, "LIST.TXT");
    ASSERT_EQ(OpenTextForInput(f), 0);
    EXPECT_EQ(f.NextIndex, 0);
    EXPECT_EQ(f.FillCount, 0);
    CountTraffic(f);
    int lines = 0;
    for (bool atEnd = false; lines < 100;) {
      ASSERT_EQ(AtEndOfData(f, &atEnd), 0);
      if (atEnd) break;
      std::string line;
      ASSERT_EQ(ReadLine(f, line), 0);
      ++lines;
      EXPECT_LE(f.NextIndex, f.FillCount);
    }
    // Up to the first empty refill; any refill asked for after it brings
    // nothing either.
    std::vector<uint32_t> fills;
    for (const Transfer& t : Transfers) {
      EXPECT_EQ(t.NextIndexAfter, 0) << c.Size;
      if (fills.empty() || fills.back() != 0)
        fills.push_back(t.FillCountAfter);
      else
        EXPECT_EQ(t.FillCountAfter, 0) << c.Size;
    }
    EXPECT_EQ(fills, c.Fills) << c.Size;
    EXPECT_EQ(Flushes, lines) << c.Size;  // the flush follows each line read
    EXPECT_EQ(CloseText(f), 0);
    EXPECT_EQ(Closes, 1);
    EXPECT_EQ(f.FileState, StateClosed);
  }
}

TEST_F(TextFileTest, OpeningAMissingFileFailsAndLeavesTheBlockClosed) {
  TextFileBlock f;
  AssignText(f, "NOSUCH.TXT");
  EXPECT_EQ(OpenTextForInput(f), DosFileNotFound);
  EXPECT_EQ(f.FileState, StateClosed);
  bool atEnd = false;
  EXPECT_NE(AtEndOfData(f, &atEnd), 0);  // no data is offered from a closed block
}

// The ordinary driver writes the list beside its target; the file takes
// its name only when the writing has been committed.
TEST_F(TextFileTest, WritingAppearsUnderItsNameOnlyAfterTheCommit) {
  TextFileBlock f;
  AssignText(f, "OUT.LST");
  ASSERT_EQ(OpenTextForOutput(f), 0);
  ASSERT_EQ(WriteText(f, "first"), 0);
  ASSERT_EQ(WriteLineEnd(f), 0);
  ASSERT_EQ(WriteText(f, Pattern(200)), 0);
  ASSERT_EQ(WriteLineEnd(f), 0);
  ASSERT_EQ(CloseText(f), 0);
  EXPECT_FALSE(std::filesystem::exists("OUT.LST"));
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("OUT.LST"), "first\r\n" + Pattern(200) + "\r\n");
  EXPECT_EQ(ReadAllLines("OUT.LST"), (std::vector<std::string>{"first", Pattern(200)}));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) files += entry.exists();
  EXPECT_EQ(files, 1);  // no temporary file stays behind
}

// A write statement in parts stores what WriteText would, transfers at the
// same 128-byte marks, and calls the flush routine once, at its end.
TEST_F(TextFileTest, AWriteStatementInPartsWritesAsWriteTextAndFlushesOnce) {
  TextFileBlock f;
  AssignText(f, "OUT.LST");
  ASSERT_EQ(OpenTextForOutput(f), 0);
  CountTraffic(f);
  const std::string text = Pattern(300);
  for (size_t i = 0; i < text.size(); i += 30) ASSERT_EQ(PutText(f, text.substr(i, 30)), 0);
  ASSERT_EQ(PutText(f, ""), 0);
  EXPECT_EQ(Flushes, 0);
  ASSERT_EQ(EndWriteStatement(f), 0);
  EXPECT_EQ(Flushes, 1);
  EXPECT_EQ(f.NextIndex, 44);
  ASSERT_EQ(Transfers.size(), 2u);
  for (const Transfer& t : Transfers) EXPECT_EQ(t.NextIndexBefore, 128);
  ASSERT_EQ(CloseText(f), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("OUT.LST"), text);
  TextFileBlock in;
  AssignText(in, "OUT.LST");
  ASSERT_EQ(OpenTextForInput(in), 0);
  EXPECT_EQ(PutText(in, "x"), 105);  // not open for output
  EXPECT_EQ(CloseText(in), 0);
}

// Bytes wait in the buffer until 128 are there; the close writes the rest.
TEST_F(TextFileTest, WritingTransfersFull128ByteBlocksAndTheRestAtClose) {
  TextFileBlock f;
  AssignText(f, "OUT.LST");
  ASSERT_EQ(OpenTextForOutput(f), 0);
  CountTraffic(f);
  const std::string text = Pattern(300);
  for (size_t i = 0; i < text.size(); i += 30) ASSERT_EQ(WriteText(f, text.substr(i, 30)), 0);
  EXPECT_EQ(Flushes, 10);  // one per write statement
  EXPECT_EQ(f.NextIndex, 44);
  ASSERT_EQ(CloseText(f), 0);
  std::vector<uint32_t> written;
  for (const Transfer& t : Transfers) written.push_back(t.NextIndexBefore);
  EXPECT_EQ(written, (std::vector<uint32_t>{128, 128, 44}));
  EXPECT_EQ(Closes, 1);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("OUT.LST"), text);
}

TEST_F(TextFileTest, CloseCallsTheCloseRoutineEvenWhenTheLastTransferFails) {
  TextFileBlock f;
  AssignText(f, "OUT.LST");
  ASSERT_EQ(OpenTextForOutput(f), 0);
  CountTraffic(f);
  ASSERT_EQ(WriteText(f, "waiting"), 0);
  f.TransferRoutine = FailingTransfer;
  EXPECT_EQ(CloseText(f), 101);
  EXPECT_EQ(Closes, 1);
  EXPECT_EQ(f.FileState, StateClosed);
  EXPECT_EQ(DosCommitReplacement(), 0);  // the fresh list's last handle closes with it
}

}  // namespace
