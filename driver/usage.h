// The two questions palvorn answers instead of making a list: its usage
// (--help, -h, /?) and its version (--version, -v, -V).
#pragma once

#include <string_view>

// The program's name and version, as the banner shows it.
inline constexpr std::string_view ProgramTitle = "Palvorn v2.4";

enum class Question { None, Usage, Version };

// The question the first argument asks, in any ASCII case, or None: every
// other argument is the list's name.
Question QuestionOf(std::string_view argument);

// Answers the question on standard output, before anything is read or
// made; returns the exit code, 0 unless the answer could not be written.
int AnswerQuestion(Question question);
