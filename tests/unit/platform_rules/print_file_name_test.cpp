/*
 * Checks how a page title becomes the base name of a printed file: it is cleaned, cut to the
 * length a file name may have, and numbered when the name is taken. The folder's contents are
 * played by a callback that says whether a path is free, so no test touches the disk. The base
 * comes back without its extension, but both the length and the question whether it is free count
 * the extension in.
 */
#include "platform_rules/print_file_name.h"

#include <gtest/gtest.h>

#include <set>

#include "repeated_text.h"

namespace qv {
namespace {

using test::repeat;

// The names taken in the folder; nothing is created by choosing.
PathClaim free_unless_in(std::set<std::string> taken) {
  // Only the last part of the path is looked up, so the set holds bare names with their extension.
  // The set is moved into the lambda, which therefore stays valid after this function returns.
  return [taken = std::move(taken)](const std::filesystem::path& path) {
    return !taken.contains(path.filename().string());
  };
}

TEST(PrintFileBase, ThePageTitleCleanedAsEveryFileName) {
  struct Case {
    const char* what;
    std::string title;
    std::string base;
  };
  // Separators and control characters each become an underscore, and dots at either end go:
  // "../../.bashrc" gives ".._.._.bashrc" and then "_.._.bashrc". A title with nothing left
  // becomes "file".
  const Case cases[] = {
      {"plain title", "Квитанція № 42 — Кворвейн", "Квитанція № 42 — Кворвейн"},
      {"blanks around", "  Тендери  ", "Тендери"},
      {"folder separator", "Звіт 01/2026", "Звіт 01_2026"},
      {"line breaks and tabs", "рядок\nдругий\tтретій", "рядок_другий_третій"},
      {"climbing folders into a hidden file", "../../.bashrc", "_.._.bashrc"},
      {"a dot alone", ".", "file"},
      {"trailing dots", "Звіт...", "Звіт"},
      {"controls and a right-to-left override",
       "Рах\x01у\x1bнок\xC2\x85 invoice\xE2\x80\xAEgpj.exe", "Рах_у_нок_ invoice_gpj.exe"},
      {"blanks only", "   ", "file"},
      {"no title", "", "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(print_file_base(c.title, "/docs", "pdf", 7, free_unless_in({})), c.base);
  }
}

// With its extension the name fits a file name, cut between characters.
TEST(PrintFileBase, LongTitlesAreCutByBytes) {
  struct Case {
    const char* what;
    std::string title;
  };
  const Case cases[] = {
      {"157 letters in 284 bytes", repeat("Т", 127) + repeat("x", 30)},
      {"400 characters", repeat("a", 400)},
      {"three-byte characters", repeat("€", 150)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = print_file_base(c.title, "/docs", "pdf", 7, free_unless_in({}));
    // The 4 is the size of ".pdf". At most two bytes may stay unused, which is what a three-byte
    // character that no longer fits can leave.
    EXPECT_LE(base.size() + 4, file_name_limit);
    EXPECT_GT(base.size() + 4, file_name_limit - 3);
    EXPECT_TRUE(c.title.starts_with(base));
  }
}

TEST(PrintFileBase, ANameTakenInTheFolderIsNumbered) {
  EXPECT_EQ(print_file_base("Звіт", "/docs", "pdf", 7, free_unless_in({"Звіт.pdf"})), "Звіт (1)");
  // A file with another extension does not take the name.
  EXPECT_EQ(print_file_base("Звіт", "/docs", "pdf", 7, free_unless_in({"Звіт.ps"})), "Звіт");
  EXPECT_EQ(print_file_base("Звіт", "/docs", "ps", 7, free_unless_in({"Звіт.ps", "Звіт (1).ps"})),
            "Звіт (2)");
  const std::string title = repeat("a", 400);
  const std::string first = print_file_base(title, "/docs", "pdf", 7, free_unless_in({}));
  const std::string second =
      print_file_base(title, "/docs", "pdf", 7, free_unless_in({first + ".pdf"}));
  // The number needs four more bytes, so the title has to be cut further than in the first name.
  EXPECT_LE(second.size() + 4, file_name_limit);
  EXPECT_TRUE(second.ends_with(" (1)")) << second;
}

}  // namespace
}  // namespace qv
