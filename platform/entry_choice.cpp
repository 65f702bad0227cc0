// The choice of a directory entry for a planned component. The forms are
// tried in a fixed order, so that a name always finds the same file, and
// a short name names an entry only where a maker's rule gives it exactly
// that name: one that merely shares a stem names nothing. Short names are
// made only for a component shaped as one, once per entry and maker in a
// choice, so a host whose records hold DOS names pays nothing for them.
#include "platform/entry_choice.h"

#include <map>
#include <string_view>

static bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// The lowest name in byte order that fits, for the first encoding that
// any name fits; names.size() for none.
template <typename Fits>
static size_t Lowest(const std::vector<std::string>& names, const std::vector<std::string>& encodings,
                     Fits fits) {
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
static bool FitsWithoutDots(const std::string& name, const std::string& form) {
  return name.size() > form.size() && name.back() == '.' && !IsDotEntry(name) &&
         SameIgnoringCase(WithoutTrailingDots(name), form);
}

static bool IsOneOf(std::string_view shortName, const std::vector<std::string>& encodings) {
  for (const std::string& e : encodings) {
    if (!shortName.empty() && SameIgnoringCase(shortName, e)) return true;
  }
  return false;
}

static std::string MakerName(ShortNameMaker maker, const std::string& name) {
  switch (maker) {
    case ShortNameMaker::Wine: return WineShortName(name);
    case ShortNameMaker::SambaHash2: return SambaHash2ShortName(name);
    case ShortNameMaker::SambaHash: return SambaHashShortName(name);
    default: return "";
  }
}

static EntryChoice Chosen(size_t count, size_t entry) {
  if (count == 0) return {};
  return {count == 1 ? EntryFound::One : EntryFound::Several, entry};
}

// The entries whose hash a maker gives exactly the component's short name.
static EntryChoice HashedEntry(const std::vector<std::string>& names, ShortNameMaker maker,
                               const std::vector<std::string>& alias) {
  size_t count = 0, entry = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!IsDotEntry(names[i]) && IsOneOf(MakerName(maker, names[i]), alias)) {
      entry = count++ == 0 ? i : entry;
    }
  }
  return Chosen(count, entry);
}

// The number in STEM~N[.EXT].
static uint32_t DosBoxNumber(std::string_view shortName) {
  std::string_view stem = shortName.substr(0, shortName.find('.'));
  uint32_t number = 0;
  for (char c : stem.substr(stem.rfind('~') + 1)) {
    number = number > 100000 ? number : number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number;
}

// The entries DOSBox may show under the component's STEM~N.EXT: those it
// numbers (case twins among them) whose numbered name that is. Which of
// several DOSBox gave which number depends on the order it first read
// the directory in, and its numbers do not count the names that share a
// stem (it may show the second of two as ~3): the number chooses nothing.
static EntryChoice DosBoxEntry(const std::vector<std::string>& names, const std::string& alias) {
  uint32_t number = DosBoxNumber(alias);
  std::vector<DosBoxForm> forms;
  std::map<std::string, int> shownPlain;
  for (const std::string& name : names) {
    forms.push_back(DosBoxFormOf(IsDotEntry(name) ? "" : name));
    if (!forms.back().Numbered && !forms.back().Plain.empty()) ++shownPlain[forms.back().Plain];
  }
  size_t count = 0, entry = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const DosBoxForm& f = forms[i];
    if (f.Name.empty() || (!f.Numbered && shownPlain[f.Plain] < 2)) continue;
    if (SameIgnoringCase(DosBoxNumberedName(f, number), alias)) entry = count++ == 0 ? i : entry;
  }
  return Chosen(count, entry);
}

static std::string AsciiUpperCase(std::string text) {
  for (char& ch : text) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
  return text;
}

static EntryChoice ShortNameEntry(const std::vector<std::string>& names, const EntryForms& forms,
                                  const ShortNameMakers& makers) {
  for (size_t m = 0; m < static_cast<size_t>(ShortNameMaker::Count); ++m) {
    auto maker = static_cast<ShortNameMaker>(m);
    if (!makers.Tried[m]) continue;
    for (const std::string& encoding : forms.Alias) {
      std::string alias = AsciiUpperCase(encoding);
      if (!HasShapeOf(maker, alias)) continue;
      EntryChoice choice = maker == ShortNameMaker::DosBox ? DosBoxEntry(names, alias)
                                                           : HashedEntry(names, maker, {alias});
      if (choice.Found != EntryFound::None) return choice;
    }
  }
  return {};
}

EntryChoice ChooseEntry(const std::vector<std::string>& names, const PlannedComponent& c,
                        const EntryForms& forms, const ShortNameMakers& makers) {
  auto anyCase = [](const std::string& name, const std::string& form) {
    return SameIgnoringCase(name, form);
  };
  auto exact = [](const std::string& name, const std::string& form) { return name == form; };
  size_t found = Lowest(names, forms.Dos, anyCase);
  if (found == names.size()) found = Lowest(names, forms.Long, exact);
  if (found == names.size()) found = Lowest(names, forms.Long, anyCase);
  if (found == names.size()) found = Lowest(names, forms.Dos, FitsWithoutDots);
  if (found == names.size()) found = Lowest(names, forms.Long, FitsWithoutDots);
  if (found != names.size()) return {EntryFound::One, found};
  if (c.Alias.empty()) return {};
  return ShortNameEntry(names, forms, makers);
}
