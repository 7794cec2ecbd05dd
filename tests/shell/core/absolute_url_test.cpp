// Absolute URLs parsed as the WHATWG URL Standard's basic parser does with no base, compared with
// the serialisations the standard gives.
#include "shell/core/absolute_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/core/url_origin.h"

namespace orvane_desktop {
namespace {

TEST(AbsoluteUrl, SerialisesAsTheStandardDoes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      // Special URLs: slashes, case, ports, hosts.
      {"http://example.com", "http://example.com/"},
      {"HTTP://EXAMPLE.com:80/", "http://example.com/"},
      {"https://example.com:443/a", "https://example.com/a"},
      {"https://example.com:80/a", "https://example.com:80/a"},
      {"http:example.com/x", "http://example.com/x"},
      {"http:\\\\/example.com\\a\\b", "http://example.com/a/b"},
      {"  \t http://exa\nmple.com/a\tb \x01", "http://example.com/ab"},
      {"http://0x7f.1:8080/", "http://127.0.0.1:8080/"},
      {"http://[0:0::1]/", "http://[::1]/"},
      {"http://%41.com/", "http://a.com/"},
      {"ws://h:80/", "ws://h/"},
      {"wss://h:443/", "wss://h/"},
      {"ftp://h:21/", "ftp://h/"},
      // Userinfo: the last '@' ends it; everything in it is encoded with the userinfo set.
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://us er:p:w@h/", "http://us%20er:p%3Aw@h/"},
      {"http://:@h/", "http://h/"},
      {"http://user:@h/", "http://user@h/"},
      // Paths: dot segments, percent-encoding with the path set.
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h/a/..", "http://h/"},
      {"http://h/../../x", "http://h/x"},
      {"http://h/a/.", "http://h/a/"},
      {"http://h/caf\xC3\xA9 \"<>`{}^|", "http://h/caf%C3%A9%20%22%3C%3E%60%7B%7D%5E|"},
      {"http://h/%zz%41", "http://h/%zz%41"},
      // Query and fragment sets; the apostrophe only in special queries.
      {"http://h/?a b'\"<>#f `\"'", "http://h/?a%20b%27%22%3C%3E#f%20%60%22'"},
      {"foo://h/?'", "foo://h/?'"},
      {"http://h?#", "http://h/?#"},
      // Other schemes: opaque hosts and paths.
      {"foo://Host:99/p", "foo://Host:99/p"},
      {"foo://", "foo://"},
      {"foo:/a/b", "foo:/a/b"},
      {"foo:/.//p", "foo:/.//p"},
      {"foo://h\\p", std::nullopt},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"data:text/html,<b>hi</b>", "data:text/html,<b>hi</b>"},
      {"foo:caf\xC3\xA9 ?q", "foo:caf%C3%A9%20?q"},
      {"foo://%41/", "foo://%41/"},
      {"foo://h\xC3\xA9/", "foo://h%C3%A9/"},
      // file URLs.
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"file://localhost/etc", "file:///etc"},
      {"file:/x", "file:///x"},
      {"file:x", "file:///x"},
      {"file://C:/x/../..", "file:///C:/"},
      {"file:///C|/x", "file:///C:/x"},
      {"file://host/share", "file://host/share"},
      // Failures.
      {"", std::nullopt},
      {"/relative", std::nullopt},
      {"1http://h/", std::nullopt},
      {"http://", std::nullopt},
      {"http:///", std::nullopt},
      {"http://@h@/", std::nullopt},
      {"http://h:65536/", std::nullopt},
      {"http://h:8a/", std::nullopt},
      {"http://h:/", "http://h/"},
      {"http://a b/", std::nullopt},
      {"http://a%00b/", std::nullopt},
      {"http://256.1.1.1/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"foo://:1/", std::nullopt},
      {"foo://a<b/", std::nullopt},
      {"foo://u@/", std::nullopt},
      // Domains that need the international mapping are not read here.
      {"http://b\xC3\xBC\x63her.de/", std::nullopt},
      {"http://xn--bcher-kva.de/", std::nullopt},
  };
  for (const auto& [text, href] : cases) {
    SCOPED_TRACE(text);
    const auto got = parse_absolute_url(text);
    ASSERT_EQ(got.has_value(), href.has_value()) << (got ? got->href : "");
    if (!got) continue;
    EXPECT_EQ(got->href, *href);
    // A serialisation reads back as itself, with the same origin.
    const auto again = parse_absolute_url(got->href);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href, got->href);
    EXPECT_EQ(again->origin, got->origin);
    if (got->origin) {
      EXPECT_EQ(url_origin(got->href), got->origin);
    }
  }
}

}  // namespace
}  // namespace orvane_desktop
