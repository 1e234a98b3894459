// libcurl behind fetch_url (see curl_fetch.h). The library is bound through
// dlopen; its type checks are off because the calls go through the table.
#define CURL_DISABLE_TYPECHECK 1
#include "platform/curl_fetch.h"
#include <curl/curl.h>
#include <chrono>
#include <cstdlib>
#include "platform/shared_lib.h"

namespace zorva {

namespace {

#define CURL_FUNCTIONS(X) \
  X(curl_global_init) \
  X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_cleanup) X(curl_easy_strerror)

struct CurlApi {
  CURL_FUNCTIONS(ZORVA_DECLARE_FUNCTION)
};

const CurlApi* curl() {
  static bool initialized = false;
  const CurlApi* api = library_interface<CurlApi>("libcurl.so.4", [](void* lib, CurlApi& table, bool* all_found) {
#define BIND(fn) bind_function(lib, #fn, table.fn, all_found);
    CURL_FUNCTIONS(BIND)
#undef BIND
  });
  if (api && !initialized) {
    initialized = true;
    if (api->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  }
  return api;
}

struct SinkCall {
  FetchSink sink;
  void* ctx;
  volatile int* interrupted;
  bool stopped;  // by the interrupt
};

// libcurl calls this at least once a second and whenever its wait for the
// sockets ends, which a signal does: Ctrl-C stops the transfer at once.
int check_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  SinkCall* call = static_cast<SinkCall*>(user);
  if (call->interrupted && *call->interrupted) call->stopped = true;
  return call->stopped ? 1 : 0;
}

long long steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
  SinkCall* call = static_cast<SinkCall*>(user);
  size_t n = size * count;
  return call->sink(call->ctx, data, n) ? n : 0;
}

}  // namespace

const char* tls_ca_file_override() {
  for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    const char* v = getenv(name);
    if (v && *v) return v;
  }
  return nullptr;
}

FetchResult fetch_url(const char* url, const FetchOptions& options, FetchSink sink, void* ctx, std::string* error) {
  const CurlApi* api = curl();
  if (!api) {
    if (error) *error = "libcurl is not available";
    return FetchResult::Failed;
  }
  CURL* h = api->curl_easy_init();
  if (!h) {
    if (error) *error = "libcurl could not start a transfer";
    return FetchResult::Failed;
  }
  SinkCall call = {sink, ctx, options.interrupted, false};
  api->curl_easy_setopt(h, CURLOPT_URL, url);
  api->curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api->curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (options.user_agent) api->curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent);
  api->curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  api->curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
  api->curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  api->curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api->curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
  api->curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  api->curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = tls_ca_file_override()) api->curl_easy_setopt(h, CURLOPT_CAINFO, ca);
  api->curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  api->curl_easy_setopt(h, CURLOPT_WRITEDATA, &call);
  api->curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  api->curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, check_progress);
  api->curl_easy_setopt(h, CURLOPT_XFERINFODATA, &call);
  if (options.total_timeout_ms > 0) api->curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
  long long start = steady_ms();
  CURLcode rc = api->curl_easy_perform(h);
  long long took = steady_ms() - start;
  api->curl_easy_cleanup(h);
  if (rc == CURLE_OK) return FetchResult::Done;
  if (error) *error = api->curl_easy_strerror(rc);
  if (call.stopped) return FetchResult::Interrupted;
  // The stall and connect bounds time out with the same code: the total
  // limit is the one that ran out when the whole of it has passed.
  if (rc == CURLE_OPERATION_TIMEDOUT && options.total_timeout_ms > 0 && took >= options.total_timeout_ms)
    return FetchResult::TimeLimit;
  return FetchResult::Failed;
}

}  // namespace zorva
