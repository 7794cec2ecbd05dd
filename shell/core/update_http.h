#pragma once
// The HTTP GET the updater needs, behind an interface so the check and the install can be driven
// by a fake in tests. The libcurl client speaks https (and http only when a request allows it) and
// bounds time and size.

#include <cstddef>
#include <string>
#include <vector>

#include "shell/core/result.h"

namespace orvane_desktop::update {

struct HttpLimits {
  long connect_timeout_s = 30;
  long low_speed_bytes_per_s = 1024;  // below this rate for low_speed_time_s, the transfer fails
  long low_speed_time_s = 60;
  long total_timeout_s = 300;
  std::size_t max_body_bytes = 1 << 20;
};

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  HttpLimits limits;
  // Plain http as well as https, for the URL and each of its redirects; otherwise https only.
  // The release description is fetched https only; packages, whose bytes the signature binds,
  // with http allowed.
  bool allow_http = false;
};

// A response that arrived, whatever its status.
struct HttpResponse {
  long status = 0;
  std::string body;
};

// get() fails on the transport (connection, TLS, redirect, body, size), never on a status.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

struct CurlSettings {
  std::string user_agent;
  // Extra trust anchors in PEM form; empty means the system's store. Certificates and host
  // names are always verified.
  std::string ca_file;
};

// A fresh connection per request; redirects (at most 10) followed over the allowed schemes.
class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(CurlSettings settings);
  Result<HttpResponse> get(const HttpRequest& request) override;

 private:
  CurlSettings settings_;
};

// The standard reason phrase of a status code, or "<unknown status code>".
std::string reason_phrase(long status);

}  // namespace orvane_desktop::update
