// The makers' short names, against what each maker itself showed for the
// same names (DOSBox 0.74's DIR, Wine 8's dir /x, Samba 4.17's short names
// under both mangling methods; the end-to-end tests ask them again for
// names of their own), and the shape that tells each maker's apart.
#include "platform/short_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each name, and what Wine, Samba (hash2, hash) and DOSBox showed for it;
// "" where the maker shows the name itself. DOSBox's number is 1 where
// no other name of the directory shares the stem.
struct Shown {
  const char *Name, *Wine, *Hash2, *Hash, *DosBox;
} const ShownNames[] = {
    {"LongListOne.bbs", "LONG~ZHW.BBS", "LEIJRW~5.BBS", "LONGL~1@.BBS", "LONGLI~1.BBS"},
    {"My List.bbs", "MY_L~VV4.BBS", "MS0S7A~D.BBS", "MYLIS~F!.BBS", "MYLIST~1.BBS"},
    {"x.lst.old", "X_LS~E5T.OLD", "XSX9JI~0.OLD", "XLST~1A.OLD", "X~1.OLD"},
    {"Space .bbs", "SPAC~IWT.BBS", "SAYX1X~7.BBS", "SPACE~J!.BBS", "SPACE~1.BBS"},
    {"[new] files.bbs", "_NEW~OEV.BBS", "_8IUUL~E.BBS", "NEWFI~28.BBS", "[NEW]F~1.BBS"},
    {"C++ Builder Notes.bbs", "C___~1CG.BBS", "CPCW9M~G.BBS", "CBUIL~DW.BBS", "C++BUI~1.BBS"},
    {"\xc3\x9c" "bersicht.bbs", "_BER~PKH.BBS", "_4TUK9~M.BBS", "BERSI~15.BBS",
     "\xc3\x9c" "BERS~1.BBS"},
    {"na\xc3\xafve", "NA_V~JWM", "NLUJIX~Z", "", ""},
    {"readme.", "READ~CGM", "RM009D~V", "READM~YK", ""},
    {"readme.html", "READ~403.HTM", "RIM4II~S", "READM~!$.HTM", "README~1.HTM"},
    {"trail.", "TRAI~DS2", "TZHRWN~N", "TRAIL~TP", ""},
    {"lonesome.bbsx", "LONE~5CT.BBS", "LA7PL6~G", "LONES~FW.BBS", "LONESO~1.BBS"},
    {"UPPER.Listing", "UPPE~02Z.LIS", "UHJDDF~P", "UPPER~EU.LIS", "UPPER~1.LIS"},
    {"abcdefgh.ijkl", "ABCD~AJN.IJK", "AEIX9T~L", "ABCDE~II.IJK", "ABCDEF~1.IJK"},
    {"ab cd", "AB_C~HKE", "AMLNXK~L", "ABCD~ZK", "ABCD~1"},
    {"x y.z", "X_Y~~GUB.Z", "X9DHUH~I.Z", "XY~Q$.Z", "XY~1.Z"},
    {"tw..o", "TW_~~4XG.O", "TCZQEB~W.O", "TW~SP.O", ""},
    {"a.b.c", "A_B~~54C.C", "A1KYDY~M.C", "AB~9Q.C", ""},
    {"a.bbs.", "A~~~~GZP.BBS", "AOB7HN~J", "ABBS~GV", "A~1"},
    {"a+b.bbs", "A_B~~XU3.BBS", "A0QZKZ~5.BBS", "", ""},
    {"comma,x.bbs", "COMM~V1G.BBS", "CXR9PW~E.BBS", "", ""},
    {"semi;colon.bbs", "SEMI~3LY.BBS", "SYPGCN~J.BBS", "SEMIC~$Z.BBS", "SEMI;C~1.BBS"},
    {"eq=x.bbs", "EQ_X~T0Y.BBS", "E66EOB~C.BBS", "", ""},
    {"NewFilesList.bbs", "NEWF~0AN.BBS", "ND7EUJ~A.BBS", "NEWFI~2M.BBS", "NEWFIL~1.BBS"},
    {"LongFileName.txt", "LONG~LMQ.TXT", "LNHQX6~C.TXT", "LONGF~A-.TXT", "LONGFI~1.TXT"},
    {".profile", "_PRO~SFW", "_P9OQF~O", "PROFI~B7.___", "PROFIL~1"},
    {".ab", "_AB~~WA3", "", "AB~EB.___", ""},
    {"...x", "__~~~AR0.X", "_EI59W~D.X", "~21.X", ""},
    {"GAMES.BBS", "", "", "", ""},
    {"games.bbs", "", "", "", ""},  // DOSBox numbers one of the two: a case twin
    {"Ab.CdE", "", "", "", ""},
    {"x~1.bbs", "", "", "", ""},
};

TEST(ShortNames, AreWhatEachMakerShowed) {
  for (const Shown& s : ShownNames) {
    EXPECT_EQ(WineShortName(s.Name), s.Wine) << s.Name;
    EXPECT_EQ(SambaHash2ShortName(s.Name), s.Hash2) << s.Name;
    EXPECT_EQ(SambaHashShortName(s.Name), s.Hash) << s.Name;
    DosBoxForm f = DosBoxFormOf(s.Name);
    EXPECT_EQ(f.Numbered ? DosBoxNumberedName(f, 1) : "", s.DosBox) << s.Name;
  }
}

TEST(ShortNames, DosBoxLeavesRoomForTheNumber) {
  DosBoxForm f = DosBoxFormOf("LongListOne.bbs");
  EXPECT_EQ(DosBoxNumberedName(f, 9), "LONGLI~9.BBS");
  EXPECT_EQ(DosBoxNumberedName(f, 10), "LONGL~10.BBS");
  EXPECT_EQ(DosBoxNumberedName(DosBoxFormOf("My List.bbs"), 10), "MYLIS~10.BBS");
}

// Each maker's names have a shape of their own, and only DOSBox's (a
// number after the '~') can be taken for another's.
TEST(ShortNames, EachMakerHasItsShape) {
  struct {
    const char* Name;
    bool Wine, Hash2, Hash, DosBox;
  } const cases[] = {
      {"LONG~ZHW.BBS", true, false, false, false}, {"LEIJRW~5.BBS", false, true, false, true},
      {"NEWFI~28.BBS", false, false, true, true},  {"READM~YK", false, false, true, false},
      {"MYLIST~1.BBS", false, true, false, true},  {"ABCD~123", true, false, false, true},
      {"LONGFI~0.BBS", false, true, false, false}, {"~21.X", false, false, true, false},
      {"LONGFI~.BBS", false, false, false, false}, {"A~~~~GZP.BBS", true, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasShapeOf(ShortNameMaker::Wine, c.Name), c.Wine) << c.Name;
    EXPECT_EQ(HasShapeOf(ShortNameMaker::SambaHash2, c.Name), c.Hash2) << c.Name;
    EXPECT_EQ(HasShapeOf(ShortNameMaker::SambaHash, c.Name), c.Hash) << c.Name;
    EXPECT_EQ(HasShapeOf(ShortNameMaker::DosBox, c.Name), c.DosBox) << c.Name;
  }
}

}  // namespace
