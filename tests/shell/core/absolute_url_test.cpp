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

// Hosts of special URLs go through the standard's domain to ASCII (UTS #46, nontransitional,
// bidi and joiner checks on, hyphen and DNS length checks off), then its forbidden code points
// and IPv4 reading; hosts of other schemes are opaque and only percent-encoded.
TEST(AbsoluteUrl, InternationalHostsAreReadAsTheStandardReadsThem) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      // Non-ASCII domains, written, percent-encoded or upper-case, all give the ASCII form.
      {"http://b\xC3\xBC\x63her.example/", "http://xn--bcher-kva.example/"},
      {"http://B\xC3\x9C\x43HER.example/", "http://xn--bcher-kva.example/"},
      {"http://b%C3%BCcher.example/", "http://xn--bcher-kva.example/"},
      {"https://b\xC3\xBC\x63her.example:8443/p?q#f", "https://xn--bcher-kva.example:8443/p?q#f"},
      {"ws://b\xC3\xBC\x63her.example/", "ws://xn--bcher-kva.example/"},
      {"file://b\xC3\xBC\x63her.example/x", "file://xn--bcher-kva.example/x"},
      {"http://fa\xC3\x9F.example/", "http://xn--fa-hia.example/"},  // nontransitional: ß stays
      {"http://\xF0\x9F\x92\xA9/", "http://xn--ls8h/"},
      {"http://\xD7\x90/", "http://xn--4db/"},
      // Mapped code points: fullwidth letters, the Kelvin sign, ideographic full stops, a soft
      // hyphen or a byte-order mark inside a label.
      {"http://"
       "\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA1\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5.com/",
       "http://example.com/"},
      {"http://\xE2\x84\xAA.example/", "http://k.example/"},
      {"http://a\xE3\x80\x82\x62\xEF\xBD\xA1\x63/", "http://a.b.c/"},
      {"http://ex\xC2\xAD"
       "ample.com/",
       "http://example.com/"},
      {"http://%EF%BB%BF\x65xample.com/", "http://example.com/"},
      // A domain that maps to a number is an IPv4 address, in any of its forms.
      {"http://\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x92"
       "\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91/",
       "http://192.168.0.1/"},
      {"http://"
       "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97\xE3\x80\x82\x30\xE3\x80\x82\x30\xE3\x80\x82\x31:8080/",
       "http://127.0.0.1:8080/"},
      {"http://\xEF\xBC\x92\xEF\xBC\x95\xEF\xBC\x96.0.0.1/", std::nullopt},
      // "xn--" labels: decoded and checked; one that does not decode, or decodes to what the
      // mapping refuses, fails.
      {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
      {"http://XN--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
      {"http://xn--ls8h/", "http://xn--ls8h/"},
      {"http://xn--pokxncvks/", std::nullopt},
      {"http://a.b.c.XN--pokxncvks/", std::nullopt},
      {"http://10.0.0.xn--pokxncvks/", std::nullopt},
      {"http://xn--bcher-kva-.example/", std::nullopt},
      // Hyphens are not checked (the standard is not strict); ASCII hosts stay as they were.
      {"http://-b\xC3\xBC\x63her-.example/", "http://xn---bcher--o2a.example/"},
      {"http://-x-.ex--ample/", "http://-x-.ex--ample/"},
      // What domain to ASCII refuses: ill-formed UTF-8, disallowed code points, an empty
      // result, a joiner out of place, a label against the bidi rule.
      {"http://%FF.example/", std::nullopt},
      {"http://b%C3\x63her.example/", std::nullopt},
      {"http://\xEF\xBF\xBD.example/", std::nullopt},
      {"http://\xC2\xAD/", std::nullopt},
      {"http://%C2%AD/", std::nullopt},
      {"http://a\xE2\x80\x8D\x62.example/", std::nullopt},
      {"http://\xD7\x90\x61/", std::nullopt},
      {"http://1.\xD7\x90/", std::nullopt},
      // A forbidden domain code point after the mapping: fullwidth "%41" becomes "%41".
      {"http://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com/", std::nullopt},
      {"http://a\xEF\xBC\x9C\x62.com/", std::nullopt},
      // Other schemes: an opaque host, percent-encoded and never mapped.
      {"foo://b\xC3\xBC\x63her.example/", "foo://b%C3%BCcher.example/"},
      {"foo://xn--pokxncvks/", "foo://xn--pokxncvks/"},
  };
  for (const auto& [text, href] : cases) {
    SCOPED_TRACE(text);
    const auto got = parse_absolute_url(text);
    ASSERT_EQ(got.has_value(), href.has_value()) << (got ? got->href : "");
    EXPECT_EQ(url_origin(text), got ? got->origin : std::nullopt);
    if (!got) continue;
    EXPECT_EQ(got->href, *href);
    const auto again = parse_absolute_url(got->href);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href, got->href);
    EXPECT_EQ(again->origin, got->origin);
  }
  // A mapping that lengthens the domain well past its own length ("\u3388" is "cal"), into a
  // label longer than DNS allows, which the standard does not check.
  std::string squares, cals;
  for (int i = 0; i < 40; ++i) squares += "\xE3\x8E\x88", cals += "cal";
  const auto lengthened = parse_absolute_url("http://" + squares + ".example/");
  ASSERT_TRUE(lengthened);
  EXPECT_EQ(lengthened->href, "http://" + cals + ".example/");
}

}  // namespace
}  // namespace orvane_desktop
