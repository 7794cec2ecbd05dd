// A URL's origin as browsers read it: special schemes (http, https, ws, wss, ftp) the way the
// WHATWG URL standard parses them, and an opaque origin (none) for every other scheme.
#include "shell/core/url_origin.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/core/absolute_url.h"
#include "shell/core/access_table.h"
#include "shell/core/navigation_filter.h"

namespace orvane_desktop {
namespace {

TEST(UrlOrigin, SpecialSchemesAreReadAsBrowsersReadThem) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"http://127.0.0.1:8765/", "http://127.0.0.1:8765"},
      {"HTTP://LocalHost:80/x", "http://localhost"},
      {"https://example.com:443/", "https://example.com"},
      {"wss://example.com:443/", "wss://example.com"},
      {"ws://example.com:80/", "ws://example.com"},
      {"ftp://example.com:21/", "ftp://example.com"},
      {"http://127.0.0.1:08765/", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:/", "http://127.0.0.1"},
      // A backslash is a slash in special URLs: the host ends before it.
      {"http://evil.com\\@127.0.0.1:8080/", "http://evil.com"},
      {"http:\\\\evil.com\\@127.0.0.1:8080/", "http://evil.com"},
      {"http://127.0.0.1:8765\\page", "http://127.0.0.1:8765"},
      // Any number of slashes or backslashes, or none, before the host.
      {"http:evil.com/", "http://evil.com"},
      {"http:///evil.com/", "http://evil.com"},
      {"http:/\\/\\evil.com", "http://evil.com"},
      // Userinfo ends at the last '@' before the host's end.
      {"http://user:pass@127.0.0.1:8765/", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765@evil.com/", "http://evil.com"},
      {"http://a@b@evil.com/", "http://evil.com"},
      {"http://@127.0.0.1/", "http://127.0.0.1"},
      {"http://evil.com#@127.0.0.1:8765/", "http://evil.com"},
      {"http://evil.com?@127.0.0.1:8765/", "http://evil.com"},
      // Tabs and newlines anywhere are removed; C0 controls and spaces at the ends are trimmed.
      {"http://127.0.0.1:87\t65/", "http://127.0.0.1:8765"},
      {"ht\ntp://ev\r\nil.com/", "http://evil.com"},
      {" \x01http://evil.com/ \x1f", "http://evil.com"},
      // Percent-encoded hosts are decoded before they are read.
      {"http://%31%32%37.0.0.1:8765/", "http://127.0.0.1:8765"},
      {"http://%65vil.com/", "http://evil.com"},
      {"http://EVIL%2Ecom/", "http://evil.com"},
      // IPv4 in the forms browsers accept.
      {"http://0x7f.1:8765/", "http://127.0.0.1:8765"},
      {"http://2130706433:8765/", "http://127.0.0.1:8765"},
      {"http://0177.0.0.1:8765/", "http://127.0.0.1:8765"},
      {"http://127.0.0.1.:8765/", "http://127.0.0.1:8765"},
      // IPv6 is written in its shortest form.
      {"http://[::1]:8765/", "http://[::1]:8765"},
      {"http://[0:0:0:0:0:0:0:1]:8765/", "http://[::1]:8765"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]"},
      {"http://[2001:DB8::]/", "http://[2001:db8::]"},
      // What a browser refuses, or what cannot be read the same way everywhere.
      {"http://", std::nullopt},
      {"http://evil.com@/", std::nullopt},
      {"http://127.0.0.1:65536/", std::nullopt},
      {"http://127.0.0.1:87a/", std::nullopt},
      {"http://ev il.com/", std::nullopt},
      {"http://evil%00.com/", std::nullopt},
      {"http://evil%2f.com/", std::nullopt},
      {"http://%zz.com/", std::nullopt},
      {"http://xn--pokxncvks/", std::nullopt},  // an "xn--" label that does not decode
      {"http://256.0.0.1/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://0x100000000/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"file://localhost/etc/passwd", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      // International hosts: the origin holds the ASCII form.
      {"http://b\xc3\xbc\x63her.de:8080/", "http://xn--bcher-kva.de:8080"},
      {"https://XN--BCHER-KVA.de/", "https://xn--bcher-kva.de"},
      {"ws://b%C3%BCcher.de/", "ws://xn--bcher-kva.de"},
      // Every other scheme has an opaque origin, the program's own scheme among them.
      {"orvane://localhost/index.html", std::nullopt},
      {"orvane://localhost:99/", std::nullopt},
      {"foo://example.com/", std::nullopt},
      {"orvane:localhost/", std::nullopt},
      {"blob:http://127.0.0.1:8765/0f3a", std::nullopt},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(url_origin(url), origin) << url;
}

TEST(UrlOrigin, TheBackslashTrickPassesNeitherTheUpdateRequestNorTheAccessTable) {
  const std::optional<std::string> agent_page = "http://127.0.0.1:8080/";
  for (const char* url : {"http://evil.com\\@127.0.0.1:8080/", "http:/\\evil.com\\@127.0.0.1:8080/",
                          "http://evil.com\t\\@127.0.0.1:8080/"}) {
    EXPECT_FALSE(check_update_request(url, agent_page).ok()) << url;
    EXPECT_EQ(classify_origin(url).kind, OriginKind::Remote) << url;
  }
  EXPECT_TRUE(check_update_request("http://0x7f.0.0.1:8080/x", agent_page).ok());
  EXPECT_EQ(filter_navigation_uri("orvane-upd\tate:now"), NavigationVerdict::RefuseAndInstall);
}

// One parser gives every URL its one origin: url_origin reads what parse_absolute_url reads,
// for hosts in every form the standard accepts and for text that is no URL.
TEST(UrlOrigin, IsTheParsersOrigin) {
  for (const char* url :
       {"http://127.0.0.1:8765/", "http://evil.com\\@127.0.0.1:8080/", "http:evil.com",
        "http://b\xc3\xbc\x63her.de/", "http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.1/",
        "http://xn--pokxncvks/", "http://%C2%AD/", "https://[::1]:443/", "ftp://h:21/",
        "orvane://localhost/", "file:///x", "mailto:a@b", "", "no url"}) {
    const auto parsed = parse_absolute_url(url);
    EXPECT_EQ(url_origin(url), parsed ? parsed->origin : std::nullopt) << url;
  }
}

// An opaque origin equals no other origin: for an agent's page of one, only that page itself
// counts, never another page whose scheme and host read like it.
TEST(UrlOrigin, OpaqueOriginsMatchOnlyTheAgentsPageItself) {
  for (const char* agent_url : {"foo://127.0.0.1:8765/", "orvane://localhost/", "file:///tmp/a"}) {
    const auto agent = parse_absolute_url(agent_url);
    ASSERT_TRUE(agent) << agent_url;
    EXPECT_EQ(agent->origin, std::nullopt) << agent_url;
    EXPECT_TRUE(check_update_request(agent_url, agent->href).ok()) << agent_url;
  }
  EXPECT_FALSE(check_update_request("foo://127.0.0.1:8765/x", "foo://127.0.0.1:8765/").ok());
  EXPECT_FALSE(check_update_request("orvane://localhost/index.html", "orvane://localhost/").ok());
  EXPECT_FALSE(check_update_request("http://127.0.0.1:8765/", "foo://127.0.0.1:8765/").ok());
}

}  // namespace
}  // namespace orvane_desktop
