// The HTTP and HTTPS client behind read of a url!: one GET through libcurl
// (platform/curl_fetch) with the user agent "ZORVA2-clone/1.0", redirects
// followed up to ten, a 15 s connect time-out and a 15 s bound on silence
// (not on the whole download). The body comes back whatever the status;
// any failure, or an empty body, gives none!. The body is collected into a
// byte series as it arrives and may not outgrow the largest series.
#include <string>
#include "core/series.h"
#include "platform/curl_fetch.h"
#include "ports/net.h"

namespace zorva {

static bool append_body(void* ctx, const char* bytes, size_t n) {
  Series* body = static_cast<Series*>(ctx);
  if ((int64_t)n > SERIES_MAX - body->length) return false;
  series_append_bytes(body, bytes, n);
  return true;
}

void http_read(Value* out, const char* url) {
  init_none(out);
  FetchOptions options;
  options.user_agent = "ZORVA2-clone/1.0";
  Series* body = series_make(SK_CHARS, 4096);
  Value keep;
  init_series(&keep, T_STRING, body);  // the series stays reachable during the transfer
  std::string error;
  if (!fetch_url(url, options, append_body, body, &error) || body->length == 0) return;
  *out = keep;
}

}  // namespace zorva
