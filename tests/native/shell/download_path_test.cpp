// The next free file name of a download, in both path styles.
#include "shell/download_path.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velkin::shell {
namespace {

// The taken set stands for the file system. The predicate given to unused_download_path answers
// only from that set, so each case fixes which candidates count as occupied.
TEST(DownloadPathTest, NextFreeNameInBothPathStyles) {
  struct Case {
    const char* name;
    PathStyle style;
    const char* folder;
    const char* suggested;
    std::set<std::string> taken;
    const char* expected;
  };
  // The cases show the naming rules. A number is inserted as " (n)" before the last dot, and a
  // leading dot does not start an extension. Only the last path element of the suggested name is
  // kept, so "../../etc/passwd" becomes "passwd". An empty name or ".." falls back to "download".
  // A separator is added only when the folder lacks one, and an empty folder gives the bare name.
  // In Windows style both slashes split the suggested name, and joining uses a backslash.
  const Case cases[] = {
      {"free name kept",
       kPosixPaths,
       "/home/u/Downloads",
       "Inter.zip",
       {},
       "/home/u/Downloads/Inter.zip"},
      {"taken name numbered", kPosixPaths, "/d", "Inter.zip", {"/d/Inter.zip"}, "/d/Inter (1).zip"},
      {"numbers skip taken ones",
       kPosixPaths,
       "/d",
       "Inter.zip",
       {"/d/Inter.zip", "/d/Inter (1).zip", "/d/Inter (2).zip"},
       "/d/Inter (3).zip"},
      {"last dot ends the stem", kPosixPaths, "/d", "a.tar.gz", {"/d/a.tar.gz"}, "/d/a.tar (1).gz"},
      {"leading dot is no extension",
       kPosixPaths,
       "/d",
       ".hidden",
       {"/d/.hidden"},
       "/d/.hidden (1)"},
      {"no extension", kPosixPaths, "/d", "README", {"/d/README"}, "/d/README (1)"},
      {"folder with its separator", kPosixPaths, "/d/", "x.txt", {}, "/d/x.txt"},
      {"only the last element", kPosixPaths, "/d", "../../etc/passwd", {}, "/d/passwd"},
      {"backslash is a name character on POSIX", kPosixPaths, "/d", "a\\b.txt", {}, "/d/a\\b.txt"},
      {"empty name", kPosixPaths, "/d", "", {}, "/d/download"},
      {"dot dot", kPosixPaths, "/d", "x/..", {}, "/d/download"},
      {"empty folder", kPosixPaths, "", "x.txt", {}, "x.txt"},
      {"umlauts stay",
       kPosixPaths,
       "/d",
       "Schrift – Grüße.zip",
       {"/d/Schrift – Grüße.zip"},
       "/d/Schrift – Grüße (1).zip"},
      {"Windows folder",
       kWindowsPaths,
       "C:\\Users\\u\\Downloads",
       "Inter.zip",
       {"C:\\Users\\u\\Downloads\\Inter.zip"},
       "C:\\Users\\u\\Downloads\\Inter (1).zip"},
      {"Windows: either slash ends a folder",
       kWindowsPaths,
       "C:\\d",
       "C:\\x/y\\z.ttf",
       {},
       "C:\\d\\z.ttf"},
      {"Windows folder ending in a slash", kWindowsPaths, "C:\\d/", "z.ttf", {}, "C:\\d/z.ttf"},
  };
  for (const Case& c : cases) {
    // The lambda captures the case by reference; it is used only during this call.
    const std::string path = unused_download_path(
        c.folder, c.suggested, c.style, [&](const std::string& p) { return c.taken.count(p) > 0; });
    // Cases are told apart by their name in the failure message.
    EXPECT_EQ(path, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velkin::shell
