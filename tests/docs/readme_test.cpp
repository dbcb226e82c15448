// The README as a new user follows it: every ```sh block of README.md is
// run, in order, by bash with -e and pipefail, the programs of this build
// first on PATH, HOME a scratch directory that holds a small data set in
// ~/tevdata and an ADIF log ~/mylog.adi, and a private runtime directory.
// Each block must succeed; the last stops the service it started. Also: the
// README stays short and every docs/ file it links to exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

using tev::test::read_file;
using tev::test::write_file;

std::string readme() { return read_file(std::string(TEV_SOURCE_DIR) + "/README.md"); }

// The bodies of the fenced blocks whose info string is exactly `fence`.
std::vector<std::string> blocks(const std::string& text, const std::string& fence) {
  std::vector<std::string> out;
  const std::string open = "```" + fence + "\n";
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    if (at != 0 && text[at - 1] != '\n') {
      at += open.size();
      continue;
    }
    std::size_t begin = at + open.size();
    std::size_t end = text.find("\n```\n", begin - 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(begin, end + 1 - begin));
    at = end + 5;
  }
  return out;
}

// A small set shaped like the real one, for the README's call signs,
// names and towns.
DataSet readme_set() {
  DataSet s;
  s.label = "ULS270102";
  s.description = "README examples";
  // clang-format off
  s.main = {
    //  call      class surname     given    init street              city         state zip
    rec("W1AW",   'C', "ARRL INC",  "",      "",  "225 MAIN ST",      "NEWINGTON", "CT", "06111", 0),
    rec("K1ABC",  'E', "SMITH",     "JOHN",  "Q", "1 ELM ST",         "BOSTON",    "MA", "02101", 0),
    rec("N1SJ",   'G', "SMITH",     "JANE",  "",  "12 WATER ST",      "NEWINGTON", "CT", "06111", 0),
    rec("KB1SMI", 'T', "SMITH",     "JOHN",  "",  "3 OAK ST",         "SALEM",     "MA", "01970", 0),
    rec("AA1ZZ",  'A', "SMYTHE",    "ROSE",  "",  "4 PINE RD",        "NEWINGTON", "CT", "06111", 0),
  };
  s.with_canada = true;
  s.canada = {
    rec("VE2ABC", 'N', "TREMBLAY",  "JEAN",  "",  "1 RUE PRINCIPALE", "MONTREAL",  "QC", "H2X1Y4", 0),
    rec("VA2XYZ", 'N', "GAGNON",    "MARIE", "",  "2 RUE SAINTE",     "MONTREAL",  "QC", "H3B2Y5", 0),
  };
  // clang-format on
  s.with_zip = true;
  s.zips = {{"06111", "NEWINGTON CT", ""}, {"02101", "BOSTON MA", ""}};
  s.with_xref = true;
  s.xrefs = {{"W1AW", "K1ABC", ""}};
  return s;
}

const char* const kLog =
    "Made by hand\n<ADIF_VER:5>3.1.4 <EOH>\n"
    "<CALL:4>W1AW <QSO_DATE:8>20270102 <BAND:3>20m <MODE:3>SSB <EOR>\n"
    "<CALL:6>K1ABC/P <QSO_DATE:8>20270102 <BAND:3>40m <MODE:2>CW <EOR>\n";

class ReadmeTest : public ProcessTest {};

TEST_F(ReadmeTest, ShellExamplesRunInOrder) {
  std::vector<std::string> examples = blocks(readme(), "sh");
  ASSERT_GE(examples.size(), 3u) << "no ```sh blocks found in README.md";
  ASSERT_NE(examples.front().find("TEVAPI ~/tevdata"), std::string::npos)
      << "the first example is expected to start the service:\n" << examples.front();

  TempDir home("tev-readme-home");
  write_set(readme_set(), home.path + "/tevdata");
  write_file(home.path + "/mylog.adi", kLog);
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{"HOME=" + home.path,
                               "PATH=" + bin("") + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                               "NO_COLOR=1", "TEVAPI"};
  for (std::size_t i = 0; i < examples.size(); ++i) {
    Outcome r = run({"/bin/bash", "-e", "-u", "-o", "pipefail", "-c", examples[i]}, env, 60, home.path);
    if (std::getenv("TEV_README_SHOW") != nullptr) std::cout << examples[i] << r.out << r.err;
    EXPECT_EQ(r.code, 0) << "README example " << i + 1 << " failed:\n"
                         << examples[i] << "--- stdout\n" << r.out << "--- stderr\n" << r.err;
    if (i + 1 < examples.size()) {
      EXPECT_FALSE(r.out.empty() && r.err.empty()) << "README example " << i + 1 << " printed nothing:\n"
                                                   << examples[i];
    }
  }
  // What the examples said they would do.
  std::string filled = read_file(home.path + "/filled.adi");
  EXPECT_NE(filled.find("<NAME:8>ARRL INC"), std::string::npos) << filled;
  EXPECT_NE(filled.find("<QTH:6>BOSTON"), std::string::npos) << filled;
  EXPECT_EQ(read_file(home.path + "/mylog.adi"), kLog);  // the log given stays as it was
  EXPECT_EQ(service_pid(runtime_.path), -1) << "the README's last example leaves TEVAPI resident";
}

TEST_F(ReadmeTest, BlockExtractionTakesOnlyShFences) {
  const std::string text =
      "intro\n```sh\necho one\n```\n\n    indented, not run\n"
      "```c\nint main() {}\n```\n```sh\necho two\necho three\n```\n```shell\nno\n```\n";
  EXPECT_EQ(blocks(text, "sh"), (std::vector<std::string>{"echo one\n", "echo two\necho three\n"}));
}

// Markdown links to pages of the tree ("](docs/x.md)", "](x.md#part)") in
// the text, each checked to exist relative to dir; the number found.
int check_page_links(const std::string& text, const std::string& dir, const std::string& page) {
  int links = 0;
  for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
    std::size_t end = text.find(')', at);
    if (end == std::string::npos) break;
    std::string target = text.substr(at + 2, end - at - 2);
    target = target.substr(0, target.find('#'));
    if (target.size() < 3 || target.compare(target.size() - 3, 3, ".md") != 0 ||
        target.find("://") != std::string::npos)
      continue;
    ++links;
    EXPECT_TRUE(tev::test::exists(dir + "/" + target)) << page << " links to " << target;
  }
  return links;
}

TEST(ReadmeDocs, ShortAndItsLinksExist) {
  std::string text = readme();
  ASSERT_FALSE(text.empty());
  long lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_LT(lines, 300) << "README.md is the user's guide; details belong in docs/";
  EXPECT_GT(check_page_links(text, TEV_SOURCE_DIR, "README.md"), 5);
  // The pages of docs/ link to each other and back.
  const std::string docs = std::string(TEV_SOURCE_DIR) + "/docs";
  for (const std::string& name : tev::test::list_dir(docs)) {
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0)
      check_page_links(read_file(docs + "/" + name), docs, "docs/" + name);
  }
}

}  // namespace
}  // namespace proc_test
