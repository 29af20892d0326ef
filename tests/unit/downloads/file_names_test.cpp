/*
 * Checks how a download gets its file name and a path that nothing else uses. A raw name is picked
 * from the proposal or the URL, percent-decoded, cleaned and cut to a byte limit;
 * choose_download_path then tries variants of it until a claim succeeds. Most path tests claim
 * names in a set held in memory, and the last one uses real files and threads.
 */
#include "downloads/file_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace qv {
namespace {

using test::TempFolder;

// The count is in copies, not bytes: 200 copies of a two-byte letter make 400 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A folder whose taken names are a set: claiming adds to it, as the exclusive create does.
struct FakeFolder {
  std::set<std::string> taken;
  PathClaim claim() {
    // The returned function refers to this folder, so the folder must outlive it, and all claims
    // of one folder share the same names. insert().second is true only for a new name, which makes
    // checking and taking a single step. The directory part of the path is ignored.
    return [this](const std::filesystem::path& path) {
      return taken.insert(path.filename().string()).second;
    };
  }
};

bool is_valid_utf8_prefix_cut(const std::string& text) {
  // A cut inside a character would leave a lead byte without its continuation bytes.
  if (text.empty()) return true;
  // Steps back over the continuation bytes until at lies just past the lead byte. For the bytes 61
  // D1 8F it stops at 2, so one continuation byte follows D1, as expected. Had the cut left 61 D1,
  // none would follow and the check would fail.
  std::size_t at = text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) --at;
  // The text consists of continuation bytes only, so it has no lead byte.
  if (at == 0) return false;
  const unsigned char lead = static_cast<unsigned char>(text[at - 1]);
  const std::size_t continuation = text.size() - at;
  // The lead byte gives the length: below 80 it stands alone, from F0 three bytes follow, from E0
  // two, and otherwise one.
  const std::size_t expected = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  return continuation == expected;
}

TEST(DownloadNames, FromProposedNameOrSourceUrl) {
  struct Case {
    const char* what;
    std::string proposed;
    std::string source;
    std::string saved_as;
  };
  // Blanks are trimmed before dots, and not again afterwards: " . word" becomes ". word" and then
  // " word". A percent sign without two hex digits stays as it is, and a name with nothing left
  // becomes "file".
  const Case cases[] = {
      {"proposed name wins", "report.pdf", "https://q.ua/files/other.pdf", "report.pdf"},
      {"no proposed name: last URL segment", "", "https://q.ua/files/act.pdf?x=1", "act.pdf"},
      {"URL ending with a slash", "", "https://q.ua/files/", "file"},
      {"data URL", "", "data:text/plain,hello", "file"},
      {"blob URL", "", "blob:https://q.ua/0b7f", "file"},
      {"unparsable source", "", "not a url", "file"},
      {"percent-encoded UTF-8", "%D0%B0%D0%BA%D1%82.pdf", "", "акт.pdf"},
      {"percent-encoded URL segment", "", "https://q.ua/f/%D0%B7%D0%B2%D1%96%D1%82.xlsx",
       "звіт.xlsx"},
      {"plus sign kept", "a+b.pdf", "", "a+b.pdf"},
      {"ampersand kept", "R&D report.pdf", "", "R&D report.pdf"},
      {"escaped slash", "a%2Fb.pdf", "", "a_b.pdf"},
      {"stray percent kept", "100%.txt", "", "100%.txt"},
      {"percent with one hex digit", "%4.txt", "", "%4.txt"},
      {"bytes that are not UTF-8", "%FF%FE.txt", "", "\xEF\xBF\xBD\xEF\xBF\xBD.txt"},
      {"reserved characters", "a\\b/c:d*e?f\"g<h>i|j", "", "a_b_c_d_e_f_g_h_i_j"},
      {"control character alone", "\x01", "", "_"},
      {"escaped control characters", "a%0Ab%7Fc%C2%85d", "", "a_b_c_d"},
      {"three dots", "...", "", "file"},
      {"blanks only", "   ", "", "file"},
      {"blanks, dot, word, dot, blanks", "  .word.  ", "", "word"},
      {"blank between dot and word stays", " . word", "", " word"},
      {"no-break spaces trimmed", "\xC2\xA0name.txt\xE3\x80\x80", "", "name.txt"},
      {"right-to-left override", "invoice\xE2\x80\xAEgpj.exe", "", "invoice_gpj.exe"},
      {"escaped isolate controls", "a%E2%81%A6b%E2%81%A9.pdf", "", "a_b_.pdf"},
      {"every bidirectional control",
       "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAEx\xE2\x81\xA6\xE2\x81\xA7"
       "\xE2\x81\xA8\xE2\x81\xA9",
       "", "_____x____"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Decoding has to come before cleaning. An escaped slash such as %2F is then a real slash when
    // the cleaning replaces it with an underscore; the other way round it would slip through.
    EXPECT_EQ(clean_file_name(percent_decode_name(raw_file_name(c.proposed, c.source))),
              c.saved_as);
  }
}

TEST(DownloadNames, LongNamesAreShortenedOnACharacterBoundaryKeepingTheExtension) {
  struct Case {
    const char* what;
    std::string name;
    std::string extension;  // expected at the end; empty: none kept
  };
  // In the three-byte case the leading "a" moves every later character by one byte, which changes
  // where the cut falls inside a character.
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
    // A UTF-8 character has at most four bytes, so stopping at a boundary wastes at most three. A
    // shorter result would mean that too much was cut.
    EXPECT_GT(cleaned.size(), file_name_limit - 4);
    // The extension is taken off first because the cut is made at the end of the stem, not at the
    // end of the name.
    EXPECT_TRUE(is_valid_utf8_prefix_cut(cleaned.substr(0, cleaned.size() - c.extension.size())));
    EXPECT_TRUE(cleaned.ends_with(c.extension));
  }
  // At 251 + 4 = 255 bytes the name still fits and must come back unchanged.
  const std::string fits = repeat("a", 251) + ".pdf";
  EXPECT_EQ(clean_file_name(fits), fits);
}

// The engine writes a download under its name plus a suffix of its own, so names are cut to
// leave room for it.
TEST(DownloadNames, ALowerLimitLeavesRoomForTheEnginesSuffix) {
  // The suffix has 11 bytes, so the name must end up that much shorter than the usual limit.
  constexpr std::size_t limit = file_name_limit - std::string_view(".wkdownload").size();
  const std::string names[] = {repeat("a", 296) + ".txt", repeat("д", 148) + ".txt"};
  for (const std::string& name : names) {
    const std::string cleaned = clean_file_name(name, limit);
    EXPECT_LE(cleaned.size(), limit) << name;
    // The widest letter here has two bytes, so the boundary costs at most one byte.
    EXPECT_GT(cleaned.size(), limit - 2) << name;
    EXPECT_TRUE(cleaned.ends_with(".txt")) << name;
    EXPECT_TRUE(is_valid_utf8_prefix_cut(cleaned.substr(0, cleaned.size() - 4))) << name;
    // The shortened name is already taken, which forces the suffix (1). The stem must then shrink
    // again, so the lower limit has to be passed to this step too.
    FakeFolder folder{{cleaned}};
    const auto chosen = choose_download_path("/dl", cleaned, 1, folder.claim(), limit);
    ASSERT_TRUE(chosen);
    EXPECT_LE(chosen->filename().string().size(), limit);
    EXPECT_TRUE(chosen->filename().string().ends_with(" (1).txt"));
  }
}

TEST(DownloadNames, ExtensionIsWhatFollowsTheLastDot) {
  struct Case {
    std::string name, stem, extension;
  };
  // A dot at the very start does not begin an extension, so .bashrc is all stem.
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

TEST(DownloadPaths, NeverReplaceAnExistingFile) {
  struct Case {
    const char* what;
    std::set<std::string> present;
    std::string name;
    std::optional<std::string> chosen;
  };
  // Takes the plain name and the suffixes 1 to 999, which leaves only the last resort, built from
  // the number passed to choose_download_path. Once that name is taken as well, there is no path
  // to give.
  std::set<std::string> all_taken{"report.pdf"};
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
    // Each case gets its own folder, so a name claimed in one case is not taken in the next.
    FakeFolder folder{c.present};
    const auto chosen = choose_download_path("/dl", c.name, 4242, folder.claim());
    if (c.chosen)
      EXPECT_EQ(chosen, std::filesystem::path("/dl") / *c.chosen);
    else
      EXPECT_EQ(chosen, std::nullopt);
  }
}

TEST(DownloadPaths, SuffixedNamesStayWithinTheLimit) {
  // Adding " (1)" would bring these 254 bytes to 258, so the stem has to give way while the suffix
  // and the extension stay whole.
  const std::string longest = repeat("я", 125) + ".pdf";  // 254 bytes
  FakeFolder folder{{longest}};
  const auto chosen = choose_download_path("/dl", longest, 4242, folder.claim())->filename();
  EXPECT_LE(chosen.string().size(), file_name_limit);
  EXPECT_TRUE(chosen.string().ends_with(" (1).pdf")) << chosen;
}

TEST(DownloadPaths, ChoosingReservesSoTheSameNameTwiceGetsTwoPaths) {
  FakeFolder folder;
  const auto first = choose_download_path("/dl", "report.pdf", 1, folder.claim());
  // The first call has already claimed the plain name in the shared set, so no file needs to exist
  // for the second call to move on.
  const auto second = choose_download_path("/dl", "report.pdf", 1, folder.claim());
  EXPECT_EQ(first, "/dl/report.pdf");
  EXPECT_EQ(second, "/dl/report (1).pdf");
}

TEST(DownloadPaths, ExclusiveCreateOnTheFileSystem) {
  TempFolder folder;
  EXPECT_TRUE(claim_new_file(folder.path() / "a.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "a.txt"));
  // The second claim fails because the file exists, even though this test created it itself.
  EXPECT_FALSE(claim_new_file(folder.path() / "a.txt"));
  // A file that cannot be created is not ours either.
  EXPECT_FALSE(claim_new_file(folder.path() / "missing" / "a.txt"));

  // The engine's partial file of a name keeps the name taken, and is left alone.
  std::ofstream(folder.path() / "b.txt.wkdownload") << "someone's partial download";
  // Both names must be free. The partial file alone makes the claim fail, and the failed claim
  // must not leave an empty b.txt behind.
  EXPECT_FALSE(claim_download_path(folder.path() / "b.txt", ".wkdownload"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "b.txt"));
  EXPECT_TRUE(claim_download_path(folder.path() / "c.txt", ".wkdownload"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "c.txt"));
  // A successful claim creates only the file itself and leaves the partial name for the engine.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "c.txt.wkdownload"));

  // Downloads of one name started together each get a file of their own.
  constexpr int starters = 8;
  // The vector has its full size before the threads start, so each thread writes to its own
  // element without a lock and nothing is moved.
  std::vector<std::optional<std::filesystem::path>> chosen(starters);
  std::vector<std::thread> threads;
  for (int i = 0; i < starters; ++i)
    threads.emplace_back(
        [&, i] { chosen[i] = choose_download_path(folder.path(), "same.pdf", 1, claim_new_file); });
  // All threads must be done before the results are read.
  for (auto& thread : threads) thread.join();
  // A set drops duplicates, so eight entries mean that no two threads were given the same path.
  EXPECT_EQ(std::set(chosen.begin(), chosen.end()).size(), std::size_t(starters));
}

}  // namespace
}  // namespace qv
