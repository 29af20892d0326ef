/*
 * Checks how a file name is shortened to a byte limit, split at its extension and turned into a
 * path that nothing else holds. FakeFolder replaces the disk: choose_free_path offers it one
 * candidate after another, and the first one it accepts is both chosen and taken. Sizes are
 * counted in bytes, not characters, so the names mix letters of one to four bytes to move the cut
 * to different places inside a character.
 */
#include "core/file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "repeated_text.h"

namespace qv {
namespace {

using test::repeat;

// A folder whose taken names are a set: claiming adds to it, as the exclusive create does.
struct FakeFolder {
  std::set<std::string> taken;
  // insert().second is false for a name already in the set, which sends choose_free_path on to its
  // next candidate. The returned function holds a pointer to this folder, so the folder must
  // outlive it.
  PathClaim claim() {
    return [this](const std::filesystem::path& path) {
      return taken.insert(path.filename().string()).second;
    };
  }
};

// Looks at the last character only. For "я", bytes D1 8F, the loop steps back over 8F and finds
// the lead D1, which wants one continuation byte and has one. Had the cut left D1 alone, the count
// would be 0 against 1 and the result false.
bool is_valid_utf8_prefix_cut(const std::string& text) {
  // A cut inside a character would leave a lead byte without its continuation bytes.
  if (text.empty()) return true;
  std::size_t at = text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) --at;
  // Nothing but continuation bytes: the character they belong to has lost its lead.
  if (at == 0) return false;
  const unsigned char lead = static_cast<unsigned char>(text[at - 1]);
  const std::size_t continuation = text.size() - at;
  // The lead byte tells the length of its character: from F0 three bytes follow, from E0 two, from
  // C0 one, and below 80 none. The larger bounds must be tested first, as F0 also passes the test
  // for E0.
  const std::size_t expected = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  return continuation == expected;
}

TEST(FileNames, LongNamesAreShortenedOnACharacterBoundaryKeepingTheExtension) {
  struct Case {
    const char* what;
    std::string name;
    std::string extension;  // expected at the end; empty: none kept
  };
  const Case cases[] = {
      {"ASCII", repeat("a", 300) + ".pdf", ".pdf"},
      {"two-byte letters", repeat("я", 200) + ".docx", ".docx"},
      {"three-byte letters, odd cut", "a" + repeat("€", 120) + ".zip", ".zip"},
      {"four-byte characters", repeat("\xF0\x9F\x93\x84", 100) + ".txt", ".txt"},
      {"no extension", repeat("ї", 200), ""},
      {"extension itself too long", "a." + repeat("b", 300), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cleaned = clean_file_name(c.name);
    EXPECT_LE(cleaned.size(), file_name_limit);
    // A character has at most four bytes, so stopping at a boundary wastes at most three. A
    // shorter result would mean that more was cut than needed.
    EXPECT_GT(cleaned.size(), file_name_limit - 4);
    // The extension is taken off first, because the cut was made at the end of the stem. With it
    // left on, the check would see the extension's ASCII letters and pass whatever happened before
    // them.
    EXPECT_TRUE(is_valid_utf8_prefix_cut(cleaned.substr(0, cleaned.size() - c.extension.size())));
    EXPECT_TRUE(cleaned.ends_with(c.extension));
  }
  // 251 letters and 4 bytes of extension make 255 bytes; a name that fits has to come back
  // unchanged.
  const std::string fits = repeat("a", 251) + ".pdf";
  EXPECT_EQ(clean_file_name(fits), fits);
}

// A lower limit (a download's, whose partial file adds a suffix to the name) holds for the name
// and for every numbered one.
TEST(FileNames, ALowerLimitHoldsForTheNameAndItsNumberedOnes) {
  constexpr std::size_t limit = file_name_limit - std::string_view(".wkdownload").size();
  // Both names are 300 bytes long: 296 + 4, and 148 letters of two bytes each + 4.
  const std::string names[] = {repeat("a", 296) + ".txt", repeat("д", 148) + ".txt"};
  for (const std::string& name : names) {
    const std::string cleaned = clean_file_name(name, limit);
    EXPECT_LE(cleaned.size(), limit) << name;
    // The letters take one or two bytes, so at most one byte below the limit may stay unused.
    EXPECT_GT(cleaned.size(), limit - 2) << name;
    EXPECT_TRUE(cleaned.ends_with(".txt")) << name;
    EXPECT_TRUE(is_valid_utf8_prefix_cut(cleaned.substr(0, cleaned.size() - 4))) << name;
    // The shortened name is taken from the start, so the four bytes of " (1)" have to find room in
    // a name that is already at or next to the limit. The stem must be shortened again, and by the
    // limit passed in, not the default one.
    FakeFolder folder{{cleaned}};
    const auto chosen = choose_free_path("/dl", cleaned, 1, folder.claim(), limit);
    ASSERT_TRUE(chosen);
    EXPECT_LE(chosen->filename().string().size(), limit);
    EXPECT_TRUE(chosen->filename().string().ends_with(" (1).txt"));
  }
}

TEST(FileNames, ExtensionIsWhatFollowsTheLastDot) {
  struct Case {
    std::string name, stem, extension;
  };
  // A dot at the very start belongs to the stem, so .bashrc has no extension, and of several dots
  // the last one counts.
  const Case cases[] = {
      {"report.pdf", "report", ".pdf"},
      {"archive.tar.gz", "archive.tar", ".gz"},
      {".bashrc", ".bashrc", ""},
      {"README", "README", ""},
  };
  for (const Case& c : cases) {
    const NameParts parts = split_extension(c.name);
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.extension, c.extension) << c.name;
  }
}

TEST(FreePaths, NeverReplaceAnExistingFile) {
  struct Case {
    const char* what;
    std::set<std::string> present;
    std::string name;
    std::optional<std::string> chosen;
  };
  std::set<std::string> all_taken{"report.pdf"};
  // With the plain name this makes 1000 taken names, which uses up the numbered candidates and
  // leaves the last resort.
  for (int n = 1; n <= 999; ++n) all_taken.insert("report (" + std::to_string(n) + ").pdf");
  std::set<std::string> all_and_last_resort_taken = all_taken;
  all_and_last_resort_taken.insert("report-4242.pdf");
  const Case cases[] = {
      {"free name", {}, "report.pdf", "report.pdf"},
      {"name taken", {"report.pdf"}, "report.pdf", "report (1).pdf"},
      {"name and first suffix taken",
       {"report.pdf", "report (1).pdf"},
       "report.pdf",
       "report (2).pdf"},
      {"gap is filled", {"report.pdf", "report (2).pdf"}, "report.pdf", "report (1).pdf"},
      {"suffix before the last extension",
       {"archive.tar.gz"},
       "archive.tar.gz",
       "archive.tar (1).gz"},
      {"no extension", {"README"}, "README", "README (1)"},
      {"hidden file", {".env"}, ".env", ".env (1)"},
      {"all suffixes taken", all_taken, "report.pdf", "report-4242.pdf"},
      {"the last resort taken too", all_and_last_resort_taken, "report.pdf", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolder folder{c.present};
    // 4242 appears in the name only as the last resort, report-4242.pdf, after the numbers up to
    // 999 have failed. If that is taken too, the result is empty rather than a path to an existing
    // file.
    const auto chosen = choose_free_path("/dl", c.name, 4242, folder.claim());
    if (c.chosen)
      EXPECT_EQ(chosen, std::filesystem::path("/dl") / *c.chosen);
    else
      EXPECT_EQ(chosen, std::nullopt);
  }
}

TEST(FreePaths, SuffixedNamesStayWithinTheLimit) {
  const std::string longest = repeat("я", 125) + ".pdf";  // 254 bytes
  FakeFolder folder{{longest}};
  // Adding " (1)" to the 254 bytes would make 258, so the stem has to give up whole two-byte
  // letters first.
  const auto chosen = choose_free_path("/dl", longest, 4242, folder.claim())->filename();
  EXPECT_LE(chosen.string().size(), file_name_limit);
  EXPECT_TRUE(chosen.string().ends_with(" (1).pdf")) << chosen;
}

TEST(FreePaths, ChoosingReservesSoTheSameNameTwiceGetsTwoPaths) {
  FakeFolder folder;
  // No file is written between the two calls. The first claim alone makes the second call move on
  // to the next number.
  const auto first = choose_free_path("/dl", "report.pdf", 1, folder.claim());
  const auto second = choose_free_path("/dl", "report.pdf", 1, folder.claim());
  EXPECT_EQ(first, "/dl/report.pdf");
  EXPECT_EQ(second, "/dl/report (1).pdf");
}

}  // namespace
}  // namespace qv
