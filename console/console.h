// Console reporting: colours, the rule, the running file counter, fatal
// messages and the I/O error report. Every write here is checked: a failed
// one ends the run with the report; a break noticed after it ends the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_errors.h"

// The text palette's colours by their roles.
constexpr uint8_t ColourCompletionName = 5;
constexpr uint8_t ColourNormal = 7;
constexpr uint8_t ColourAreaName = 9;
constexpr uint8_t ColourCompletion = 10;
constexpr uint8_t ColourName = 11;
constexpr uint8_t ColourError = 12;
constexpr uint8_t ColourEmptyArea = 13;
constexpr uint8_t ColourNotice = 14;

// Exit codes: 0 completion, 1 a fatal message, the error number after the
// I/O error report, 255 after a break.
constexpr int ExitFatal = 1;

void ConsoleStart();
void SetColour(uint8_t colour);
inline void ErrorColour() { SetColour(ColourError); }
inline void NormalColour() { SetColour(ColourNormal); }

void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);
void ConsoleLineEnd();
void ConsoleWriteInt(int32_t n);
// Text from the host's files (area names, paths): drawn, never obeyed.
void ConsoleWriteHostText(std::string_view text);

// The list is in place, so the run has completed: the completion message
// that follows goes out as far as the console takes it, and neither a
// console that fails (a hung-up terminal, a closed pipe) nor a break or
// termination signal turns the run into a failure any more.
void ConsoleRunCompleted();

void ShowRule();
// In colour 14, a line for each reason a name named nothing since the last
// call: "■ Drive D: is not mapped (set PALVORN_DRIVE_D)" or "■ Drive D: is
// mapped to a missing directory (PALVORN_DRIVE_D)", once per drive in a
// run, and "■ Short name LONGFI~1.BBS fits more than one file". Called
// before what the missing name leads to is shown.
void ShowNameNotices();
// Ends the run with a message in colour 12: the system's text, then text
// from the host's files (drawn, never obeyed), then more of the system's.
[[noreturn]] void ShowFatal(std::string_view message, std::string_view hostText = {},
                            std::string_view tail = {});
// ShowFatal in two steps, for a message with lines below it that say why:
// each line in colour 12, then the end of the run.
void ShowErrorLine(std::string_view message, std::string_view hostText = {},
                   std::string_view tail = {});
[[noreturn]] void EndFatal();

// The running count of an area's file entries: its last digit stays in
// column 32 while the number grows to the left. Update may be called as
// often as the count changes or less often (the scan calls it once per
// refill of the list's buffer); the screen follows at most every 50 ms.
void FileCounterStart(int32_t count);
void FileCounterUpdate(int32_t count);
void FileCounterEnd();
// The area's count is taken back: the screen's counter row is rubbed out,
// and the next FileCounterStart begins it anew.
void FileCounterTakeBack();

// The wait for a file that another program holds, on a terminal only: on
// the row where the area's counter would stand, in the counter's colour
// 11, "     Waiting for FILES\UTIL.BBS: attempt 3 of 60", redrawn at every
// failed attempt; EndWait rubs it out when the file is had or given up.
// Off a terminal the console shows nothing of the wait.
void ShowWaitAttempt(std::string_view name, int32_t attempt, int32_t attempts);
void EndWait();

// What a failed checked operation does: "Runtime error NNN at <site>." on
// the standard output, and the error number as exit code.
[[noreturn]] void IoErrorReport(DosError error, std::string_view site);
