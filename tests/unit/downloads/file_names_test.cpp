/*
 * Runs a download's name through its three steps and then claims paths on a real file system. The
 * raw name comes from the proposed name or, failing that, the source URL; it is percent-decoded
 * and then cleaned, and the table compares just the final string. The path tests work in a
 * temporary folder because a claim means creating the file: whoever creates it owns the name, and
 * choosing a free name for a download builds on that claim.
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

TEST(DownloadNames, FromProposedNameOrSourceUrl) {
  struct Case {
    const char* what;
    std::string proposed;
    std::string source;
    std::string saved_as;
  };
  // Blanks go from the ends first and dots after them: "  .word.  " becomes ".word." and then
  // "word", while " . word" becomes ". word" and then " word", whose blank stays. A name with
  // nothing left becomes "file". Replacement is by character, not by byte, so the three bytes of
  // U+202E give one underscore.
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
    // Decoding has to come before cleaning. "a%2Fb.pdf" decodes to "a/b.pdf" and is then cleaned
    // to "a_b.pdf"; the other way round, the slash would appear after cleaning and stay in the
    // name.
    EXPECT_EQ(clean_file_name(percent_decode_name(raw_file_name(c.proposed, c.source))),
              c.saved_as);
  }
}

TEST(DownloadPaths, ExclusiveCreateOnTheFileSystem) {
  TempFolder folder;
  EXPECT_TRUE(claim_new_file(folder.path() / "a.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "a.txt"));
  EXPECT_FALSE(claim_new_file(folder.path() / "a.txt"));
  // A file that cannot be created is not ours either.
  EXPECT_FALSE(claim_new_file(folder.path() / "missing" / "a.txt"));

  // The engine's partial file of a name keeps the name taken, and is left alone.
  std::ofstream(folder.path() / "b.txt.wkdownload") << "someone's partial download";
  EXPECT_FALSE(claim_download_path(folder.path() / "b.txt", ".wkdownload"));
  // The refused claim must not leave an empty b.txt behind.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "b.txt"));
  EXPECT_TRUE(claim_download_path(folder.path() / "c.txt", ".wkdownload"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "c.txt"));
  // A claim creates the final name alone and just looks for the partial one.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "c.txt.wkdownload"));

  // Downloads of one name started together each get a file of their own.
  constexpr int starters = 8;
  // Sized before the threads start, so each thread writes to its own element and the vector never
  // reallocates under them.
  std::vector<std::optional<std::filesystem::path>> chosen(starters);
  std::vector<std::thread> threads;
  for (int i = 0; i < starters; ++i)
    threads.emplace_back(
        [&, i] { chosen[i] = choose_download_path(folder.path(), "same.pdf", 1, claim_new_file); });
  for (auto& thread : threads) thread.join();
  // Two threads given the same path would merge in the set and bring its size below eight.
  EXPECT_EQ(std::set(chosen.begin(), chosen.end()).size(), std::size_t(starters));
}

}  // namespace
}  // namespace qv
