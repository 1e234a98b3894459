// The HTTP and HTTPS client behind read of a url!: one GET through libcurl
// (platform/curl_fetch) with the user agent "ZORVA2-clone/1.0", redirects
// followed up to ten, a 15 s connect time-out and a 15 s bound on silence.
// The body comes back whatever the status; any failure, or an empty body,
// gives none!.
//
// A hostile or broken server cannot hold the interpreter: the whole read
// must end within a time limit (a server that drips a byte now and then
// never trips the silence bound), the body may not outgrow a size limit
// (an endless body raises an error instead of eating memory), and Ctrl-C
// ends the transfer at once. Both limits come from the port spec a read
// was given (`timeout`, `max-size`), else from system/schemes/http.
#include <string>
#include "core/depth.h"
#include "core/error.h"
#include "core/series.h"
#include "platform/curl_fetch.h"
#include "ports/net.h"

namespace zorva {

static const double kDefaultTimeLimitMs = 5 * 60 * 1000.0;
static const int64_t kDefaultMaxSize = (int64_t)256 << 20;

struct HttpLimits {
  double time_ms = kDefaultTimeLimitMs;
  int64_t max_size = kDefaultMaxSize;
};

// A positive limit from a setting; the setting wins over *time_ms or
// *max_size only when it is one (none or zero keeps what was there).
static void take_time(const Value* v, double* time_ms) {
  double ms;
  if (v && value_duration_ms(v, &ms) && ms >= 1) *time_ms = ms;
}

static void take_size(const Value* v, int64_t* max_size) {
  if (!v) return;
  if (v->type == T_INTEGER && v->u.i > 0) *max_size = v->u.i;
  else if (v->type == T_DECIMAL && v->u.d >= 1) *max_size = v->u.d >= 9e18 ? INT64_MAX : (int64_t)v->u.d;
}

static HttpLimits limits_for(const PortSpec* spec) {
  HttpLimits l;
  take_time(system_field({"schemes", "http", "timeout"}), &l.time_ms);
  take_size(system_field({"schemes", "http", "max-size"}), &l.max_size);
  if (spec) {
    take_time(&spec->timeout, &l.time_ms);
    take_size(&spec->max_size, &l.max_size);
  }
  if (l.max_size > SERIES_MAX) l.max_size = SERIES_MAX;
  return l;
}

struct Body {
  Series* bytes;
  int64_t max_size;
  bool too_long;
};

static bool append_body(void* ctx, const char* bytes, size_t n) {
  Body* body = static_cast<Body*>(ctx);
  if ((int64_t)n > body->max_size - body->bytes->length) {
    body->too_long = true;
    return false;
  }
  series_append_bytes(body->bytes, bytes, n);
  return true;
}

void http_read(Value* out, const char* url, const PortSpec* spec) {
  init_none(out);
  HttpLimits limits = limits_for(spec);
  FetchOptions options;
  options.user_agent = "ZORVA2-clone/1.0";
  options.total_timeout_ms = limits.time_ms > 2e9 ? 2000000000L : (long)limits.time_ms;
  options.interrupted = &interrupt_requested;
  Body body = {series_make(SK_CHARS, 4096), limits.max_size, false};
  Value keep;
  init_series(&keep, T_STRING, body.bytes);  // the series stays reachable during the transfer
  std::string error;
  FetchResult got = fetch_url(url, options, append_body, &body, &error);
  if (got == FetchResult::Interrupted || interrupt_requested) check_stack();  // raises "halted"
  if (body.too_long) {
    std::string limit = std::to_string(limits.max_size);
    raise_error("out-of-range", "max-size", limit.c_str());
  }
  if (got != FetchResult::Done || body.bytes->length == 0) return;
  *out = keep;
}

}  // namespace zorva
