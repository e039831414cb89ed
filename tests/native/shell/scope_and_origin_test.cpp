// Address patterns of the open-URL scope, and the origins the access list compares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/origin.h"
#include "shell/url_scope.h"

namespace velkin::shell {
namespace {

TEST(UrlScopeTest, AllowsWebMailAndTelephoneAddressesOnly) {
  const UrlScope scope = default_url_scope();
  for (const char* allowed :
       {"http://example.org", "https://example.org/a?b=c#d", "mailto:a@b.example",
        "mailto:", "tel:+4930123", "http://", "https://velkin.localhost/x"}) {
    EXPECT_TRUE(scope.allows(allowed)) << allowed;
  }
  // The program's own scheme, local files, script, data and blob addresses fall outside the scope,
  // even when a blob names an https origin inside it.
  for (const char* refused :
       {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "https:/x",
        "HTTPS://example.org/", "Mailto:a@b.example", " https://example.org", "xhttps://a",
        "data:text/plain,hi", "velkin://localhost/index.html", "blob:https://a/b"}) {
    EXPECT_FALSE(scope.allows(refused)) << refused;
  }
}

TEST(GlobTest, MatchesTheWholeTextWithStarsForAnyText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A star matches any run of characters, including the empty one. The pattern must cover the
  // whole text, so "a*c" fits "ac" but not "abcd", and "*.zip" refuses "x.zip.exe". The
  // twenty-four a's hold no b, so the last case fails.
  const std::vector<Case> cases = {
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a*c", "abc", true},
      {"a*c", "ac", true},
      {"a*c", "abcd", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*.zip", "x.zip", true},
      {"*.zip", "x.zip.exe", false},
      {"abc", "ab", false},
      {"a**", "a", true},
      {"*a", "bbbbba", true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  // After this loop, one more check matches a single star against 1,048,576 characters that follow
  // the prefix.
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
  // A long address stays cheap to match.
  EXPECT_TRUE(glob_match("https://*", "https://" + std::string(1 << 20, 'a')));
}

TEST(OriginTest, ReducesAddressesToSchemeHostAndPort) {
  // Scheme and host are lowercased, and user information before the "@" is dropped. A default port
  // (443 for https, 80 for http) is left out. An address with no authority, or with a non-numeric
  // port, gives "null".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"velkin://localhost/index.html", "velkin://localhost"},
      {"velkin://localhost", "velkin://localhost"},
      {"VELKIN://LocalHost/velkin-fonts/index.html?x#y", "velkin://localhost"},
      {"velkin://localhost.evil.example/", "velkin://localhost.evil.example"},
      {"velkin://user:pw@localhost/", "velkin://localhost"},
      {"velkin://evil.example@localhost/", "velkin://localhost"},
      {"velkin://localhost:8080/", "velkin://localhost:8080"},
      {"https://example.org:443/a", "https://example.org"},
      {"https://example.org:8443/a", "https://example.org:8443"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://[::1]/", "http://[::1]"},
      {"about:blank", "null"},
      {"data:text/html,<p>", "null"},
      {"blob:velkin://localhost/1234", "null"},
      {"file:///home/a/index.html", "null"},
      {"", "null"},
      {"localhost/index.html", "null"},
      {"velkin://localhost:x/", "null"},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

}  // namespace
}  // namespace velkin::shell
