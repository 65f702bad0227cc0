// The usage and the version, on standard output with the line ends the
// platform gives it (CR LF into a file on Windows). They are answered
// before the configuration file is even looked for.
#include "driver/usage.h"

#include <cstdio>
#include <string>

#include "platform/host.h"
#include "text/text_routines.h"

Question QuestionOf(std::string_view argument) {
  std::string upper(argument);
  UpperCase(upper);
  if (upper == "--HELP" || upper == "-H" || upper == "/?") return Question::Usage;
  // -v and -V as Linux programs answer them; DOS had no such switches, and
  // a list named -V would only be in the way.
  if (upper == "--VERSION" || upper == "-V") return Question::Version;
  return Question::None;
}

static constexpr const char* Usage =
    "Usage: palvorn [LISTNAME]\n"
    "\n"
    "Builds one master file list of a bulletin-board host's file areas. Run it\n"
    "in the directory that holds PALVORN.CFG, which names the host and the\n"
    "directory of its FAREA.DAT and lists the areas, one number a line. palvorn\n"
    "reads FAREA.DAT and each area's file list, shared with the running host,\n"
    "and writes the master list LISTNAME, a DOS name (at most 8 characters\n"
    "before its dot), MASTER.LST when none is given; the console shows its\n"
    "progress and errors. The exit code is 0 when the list is made.\n"
    "\n"
    "  palvorn --help, -h or /?   shows this text\n"
    "  palvorn --version or -v    shows the version\n"
    "\n";

int AnswerQuestion(Question question) {
  if (question == Question::Version) {
    std::fwrite(ProgramTitle.data(), 1, ProgramTitle.size(), stdout);
    std::fputs("\n", stdout);
  } else {
    std::fputs(Usage, stdout);
    std::fputs(HostUsageNotes(), stdout);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
