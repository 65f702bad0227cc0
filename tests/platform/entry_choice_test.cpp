// The pick of a directory entry for a planned component: a short name
// names the one entry its maker gives it, a name that merely shares a stem
// nothing, and several the notice; a name ending in dots is found without
// them; a drive's setting leaves only its maker's rule.
#include "platform/entry_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

PlannedComponent Planned(const std::string& given) {
  PlannedComponent c;
  c.Given = given;
  c.Dos = given;
  for (char& ch : c.Dos) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
  if (given.find('~') != std::string::npos) c.Alias = c.Dos;
  return c;
}

// What a component names among a directory's names: the entry, nothing,
// or several (the notice); with every maker tried, or one.
TEST(PickEntry, NamesTheEntryItsMakerMeansAndNeverAnother) {
  const std::vector<std::string_view> names = {
      ".", "..", "LongListOne.bbs", "LongListTwo.bbs", "My List.bbs", "readme.", "readme.html",
      "[new] files.bbs", "NewFilesList.bbs", "GAMES.BBS", "games.bbs", "trail.", "x.lst.old",
      "Files", "FILES", "lonely name.txt"};
  struct {
    const char* Component;
    const char* Makers;
    const char* Entry;  // "" for none, "*" for several
  } const cases[] = {
      {"LONG~ZHW.BBS", "", "LongListOne.bbs"},     // Wine
      {"LONG~RPR.BBS", "", "LongListTwo.bbs"},
      {"LONG~XXX.BBS", "", ""},                    // no hash of Wine's: nothing, not a guess
      {"MY_L~VV4.BBS", "", "My List.bbs"},
      {"X_LS~E5T.OLD", "", "x.lst.old"},
      {"LEIJRW~5.BBS", "", "LongListOne.bbs"},     // Samba hash2
      {"READM~YK", "", "readme."},                 // Samba hash: never readme.html
      {"READM~!$.HTM", "", "readme.html"},
      {"NEWFI~28.BBS", "", "[new] files.bbs"},     // never NewFilesList.bbs
      {"NEWFI~2M.BBS", "", "NewFilesList.bbs"},
      {"MYLIST~1.BBS", "", "My List.bbs"},         // DOSBox
      {"MYLIST~2.BBS", "", "My List.bbs"},         // DOSBox's number chooses nothing
      {"MYLIST~1.TXT", "", ""},                    // nor does a stem without the extension
      {"LONGLI~1.BBS", "", "*"},                   // numbered by DOSBox's order: the notice
      {"LONGLI~3.BBS", "", "*"},
      {"GAMES~1.BBS", "", "*"},                    // a case twin is numbered, either one
      {"FILES~1", "", "*"},
      {"LONELY~1.TXT", "", "lonely name.txt"},
      {"[NEW]F~1.BBS", "", "[new] files.bbs"},
      {"NEWFIL~1.BBS", "", "NewFilesList.bbs"},
      {"TRAIL", "", "trail."},                     // a trailing dot: the name without it
      {"README", "", "readme."},
      {"LONG~ZHW.BBS", "dosbox", ""},              // only the maker named
      {"LONG~ZHW.BBS", "Wine", "LongListOne.bbs"},
      {"LEIJRW~5.BBS", "wine", ""},
      {"LEIJRW~5.BBS", "samba", "LongListOne.bbs"},
      {"MYLIST~1.BBS", "samba", ""},
      {"MYLIST~1.BBS", "DOSBOX", "My List.bbs"},
      {"MYLIST~1.BBS", "other", "My List.bbs"},    // no maker of that name: all of them
  };
  DirectoryShortNames shortNames;  // made once, kept for every case
  for (const auto& c : cases) {
    PlannedComponent planned = Planned(c.Component);
    EntryForms forms = {{planned.Dos}, {}, {planned.Alias}};
    if (planned.Alias.empty()) forms.Alias.clear();
    EntryPick pick = PickEntry(names, &shortNames, planned, forms, ShortNameMakersNamed(c.Makers));
    std::string entry = pick.Picked == EntryPicked::Several ? "*"
                        : pick.Picked == EntryPicked::One   ? std::string(names[pick.Entry])
                                                            : "";
    EXPECT_EQ(entry, c.Entry) << c.Component << " " << c.Makers;
  }
}

}  // namespace
