// The choice of a directory entry for a planned component. The forms are
// tried in a fixed order, so that a name always finds the same file, and
// a short name names an entry only where a maker's rule gives it exactly
// that name: one that merely shares a stem names nothing. A maker's short
// names are made only for a component shaped as its names, once for all
// of a directory's entries and kept with them, so a host whose records
// hold DOS names pays nothing for them, and one that holds short names
// hashes each entry once.
#include "platform/entry_choice.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "platform/ascii_case.h"

static bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// The lowest name in byte order that fits, for the first encoding that
// any name fits; names.size() for none.
template <typename Fits>
static size_t Lowest(const std::vector<std::string_view>& names,
                     const std::vector<std::string>& encodings, Fits fits) {
  for (const std::string& e : encodings) {
    size_t best = names.size();
    for (size_t i = 0; i < names.size(); ++i) {
      if (fits(names[i], e) && (best == names.size() || names[i] < names[best])) best = i;
    }
    if (best != names.size()) return best;
  }
  return names.size();
}

static std::string_view WithoutTrailingDots(std::string_view name) {
  size_t end = name.find_last_not_of('.');
  return end == std::string_view::npos ? name : name.substr(0, end + 1);
}

// A name ending in dots that is the form without them: Linux keeps
// "trail.", DOS knows it as TRAIL.
static bool FitsWithoutDots(std::string_view name, const std::string& form) {
  return name.size() > form.size() && name.back() == '.' && !IsDotEntry(name) &&
         SameIgnoringCase(WithoutTrailingDots(name), form);
}

// A DOSBox name with each digit of its number '#': what the table of
// names numbered with that many digits keeps.
static std::string NumberHidden(std::string shortName) {
  size_t tilde = shortName.rfind('~', shortName.find('.'));
  for (size_t i = tilde + 1; i < shortName.size() && shortName[i] != '.'; ++i) shortName[i] = '#';
  return shortName;
}

static size_t DigitsOf(const std::string& shortName) {
  std::string_view stem = std::string_view(shortName).substr(0, shortName.find('.'));
  return stem.size() - stem.rfind('~') - 1;
}

// Which table holds a maker's names, and for DOSBox, of a number of digits.
static size_t TableOf(ShortNameMaker maker, size_t digits) {
  return maker == ShortNameMaker::DosBox ? HashedMakers + std::min(digits, DosBoxDigitsMost) - 1
                                         : static_cast<size_t>(maker);
}

static void MakeHashedTable(const std::vector<std::string_view>& names, ShortNameMaker maker,
                            DirectoryShortNames* shortNames) {
  auto& entries = shortNames->Entries[TableOf(maker, 0)];
  for (uint32_t i = 0; i < names.size(); ++i) {
    if (IsDotEntry(names[i])) continue;
    std::string shortName = maker == ShortNameMaker::Wine         ? WineShortName(names[i])
                            : maker == ShortNameMaker::SambaHash2 ? SambaHash2ShortName(names[i])
                                                                  : SambaHashShortName(names[i]);
    if (!shortName.empty()) entries[AsciiUpperCase(shortName)].push_back(i);
  }
}

// DOSBox numbers the names it must (case twins among them: all but the
// first it read of those it would show as one name). Which of several it
// gave which number depends on the order it first read the directory
// in, and its numbers do not count the names that share a stem (it may
// show the second of two as ~3): the number chooses nothing, so each
// name is kept under its stem and extension alone.
static void MakeDosBoxTable(const std::vector<std::string_view>& names, size_t digits,
                            DirectoryShortNames* shortNames) {
  std::vector<DosBoxForm> forms;
  std::map<std::string, int> shownPlain;
  for (std::string_view name : names) {
    forms.push_back(DosBoxFormOf(IsDotEntry(name) ? "" : name));
    if (!forms.back().Numbered && !forms.back().Plain.empty()) ++shownPlain[forms.back().Plain];
  }
  uint32_t number = 1;
  for (size_t d = 1; d < digits; ++d) number *= 10;
  auto& entries = shortNames->Entries[TableOf(ShortNameMaker::DosBox, digits)];
  for (uint32_t i = 0; i < names.size(); ++i) {
    const DosBoxForm& f = forms[i];
    if (f.Name.empty() || (!f.Numbered && shownPlain[f.Plain] < 2)) continue;
    entries[NumberHidden(DosBoxNumberedName(f, number))].push_back(i);
  }
}

static const std::vector<uint32_t>* EntriesNamed(const std::vector<std::string_view>& names,
                                                 DirectoryShortNames* shortNames,
                                                 ShortNameMaker maker, const std::string& alias) {
  bool dosBox = maker == ShortNameMaker::DosBox;
  size_t digits = dosBox ? DigitsOf(alias) : 0, table = TableOf(maker, digits);
  if (!shortNames->Made[table]) {
    if (dosBox) {
      MakeDosBoxTable(names, digits, shortNames);
    } else {
      MakeHashedTable(names, maker, shortNames);
    }
    shortNames->Made[table] = true;
  }
  auto found = shortNames->Entries[table].find(dosBox ? NumberHidden(alias) : alias);
  return found == shortNames->Entries[table].end() ? nullptr : &found->second;
}

EntryPick PickByShortName(const std::vector<std::string_view>& names,
                          DirectoryShortNames* shortNames, const EntryForms& forms,
                          const ShortNameMakers& makers) {
  for (size_t m = 0; m < static_cast<size_t>(ShortNameMaker::Count); ++m) {
    auto maker = static_cast<ShortNameMaker>(m);
    if (!makers.Tried[m]) continue;
    for (const std::string& encoding : forms.Alias) {
      std::string alias = AsciiUpperCase(encoding);
      if (!HasShapeOf(maker, alias)) continue;
      const std::vector<uint32_t>* entries = EntriesNamed(names, shortNames, maker, alias);
      if (entries == nullptr) continue;
      return {entries->size() == 1 ? EntryPicked::One : EntryPicked::Several, entries->front()};
    }
  }
  return {};
}

EntryPick PickWithoutDotsOrByShortName(const std::vector<std::string_view>& names,
                                       DirectoryShortNames* shortNames, const PlannedComponent& c,
                                       const EntryForms& forms, const ShortNameMakers& makers) {
  size_t found = Lowest(names, forms.Dos, FitsWithoutDots);
  if (found == names.size()) found = Lowest(names, forms.Long, FitsWithoutDots);
  if (found != names.size()) return {EntryPicked::One, found};
  if (c.Alias.empty()) return {};
  return PickByShortName(names, shortNames, forms, makers);
}

EntryPick PickEntry(const std::vector<std::string_view>& names, DirectoryShortNames* shortNames,
                    const PlannedComponent& c, const EntryForms& forms,
                    const ShortNameMakers& makers) {
  auto anyCase = [](std::string_view name, const std::string& form) {
    return SameIgnoringCase(name, form);
  };
  auto exact = [](std::string_view name, const std::string& form) { return name == form; };
  size_t found = Lowest(names, forms.Dos, anyCase);
  if (found == names.size()) found = Lowest(names, forms.Long, exact);
  if (found == names.size()) found = Lowest(names, forms.Long, anyCase);
  if (found != names.size()) return {EntryPicked::One, found};
  return PickWithoutDotsOrByShortName(names, shortNames, c, forms, makers);
}
