// OpenSSL behind tls.h, bound through dlopen so that start-up does not load
// it. One client context is made on first use; each session verifies the
// peer chain and its name (SSL_set1_host also takes IP address texts).
#include "platform/tls.h"
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <cerrno>
#include <ctime>
#include "platform/curl_fetch.h"
#include "platform/shared_lib.h"

namespace zorva {

namespace {

// clang-format off
#define SSL_FUNCTIONS(X)                                                                      \
  X(OPENSSL_init_ssl) X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_set_verify) \
  X(SSL_CTX_load_verify_locations) X(SSL_CTX_set_default_verify_paths) X(SSL_new) X(SSL_free)  \
  X(SSL_set_fd) X(SSL_set1_host) X(SSL_ctrl) X(SSL_connect) X(SSL_read) X(SSL_write)          \
  X(SSL_shutdown) X(SSL_get_verify_result) X(SSL_get_error) X(SSL_get1_session) X(SSL_set_session)  \
  X(SSL_SESSION_free)
// clang-format on

struct SslApi {
  SSL_FUNCTIONS(ZORVA_DECLARE_FUNCTION)
};

const SslApi* ssl_api() {
  return library_interface<SslApi>("libssl.so.3", [](void* lib, SslApi& table, bool* all_found) {
#define BIND(fn) bind_function(lib, #fn, table.fn, all_found);
    SSL_FUNCTIONS(BIND)
#undef BIND
  });
}

// The client context, made on first use and made again when the CA file
// override changes (a script may set SSL_CERT_FILE with set-env).
SSL_CTX* client_context(const SslApi* api) {
  static SSL_CTX* ctx = nullptr;
  static std::string made_for;
  static bool made = false;
  const char* ca = tls_ca_file_override();
  std::string wanted = ca ? ca : "";
  if (made && wanted == made_for) return ctx;
  if (!made) api->OPENSSL_init_ssl(0, nullptr);
  if (ctx) api->SSL_CTX_free(ctx);
  ctx = nullptr;
  made = true;
  made_for = wanted;
  SSL_CTX* c = api->SSL_CTX_new(api->TLS_client_method());
  if (!c) return nullptr;
  api->SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
  bool loaded =
      ca ? api->SSL_CTX_load_verify_locations(c, ca, nullptr) == 1 : api->SSL_CTX_set_default_verify_paths(c) == 1;
  if (!loaded) {  // no trust anchors: every handshake would fail anyway
    api->SSL_CTX_free(c);
    return nullptr;
  }
  ctx = c;
  return ctx;
}

// OpenSSL writes to the socket without MSG_NOSIGNAL: while it writes,
// SIGPIPE is blocked, and one it raised is taken off the pending set, so a
// peer that reset the connection gives a failed write instead of ending the
// process (the process's own SIGPIPE handling is left as it is).
struct SigpipeGuard {
  sigset_t old;
  bool was_pending = false;
  SigpipeGuard() {
    sigset_t pipe_only, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending);
    was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  }
  ~SigpipeGuard() {
    sigset_t pipe_only, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
      timespec zero = {0, 0};
      sigtimedwait(&pipe_only, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
};

}  // namespace

struct TlsSession {
  const SslApi* api;
  SSL* ssl;
};

TlsSession* tls_start(int fd, const char* host, std::string* error, const TlsSession* resume) {
  const SslApi* api = ssl_api();
  SSL_CTX* ctx = api ? client_context(api) : nullptr;
  if (!ctx) {
    if (error) *error = "TLS is not available";
    return nullptr;
  }
  SSL* ssl = api->SSL_new(ctx);
  if (!ssl) return nullptr;
  api->SSL_set_fd(ssl, fd);
  if (resume) {
    // The earlier session passed the certificate and name checks when it was made.
    SSL_SESSION* earlier = api->SSL_get1_session(resume->ssl);
    if (earlier) {
      api->SSL_set_session(ssl, earlier);
      api->SSL_SESSION_free(earlier);
    }
  }
  SigpipeGuard guard;
  unsigned char addr[16];
  bool numeric = inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
  if (!numeric)  // a name is announced (SNI); an address never is
    api->SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host));
  if (api->SSL_set1_host(ssl, host) != 1 || api->SSL_connect(ssl) != 1 ||
      api->SSL_get_verify_result(ssl) != X509_V_OK) {
    if (error) *error = "TLS handshake or certificate check failed";
    api->SSL_free(ssl);
    return nullptr;
  }
  return new TlsSession{api, ssl};
}

long tls_read(TlsSession* s, void* buf, size_t n) {
  for (;;) {
    int r = s->api->SSL_read(s->ssl, buf, (int)(n > 1 << 30 ? 1 << 30 : n));
    if (r > 0) return r;
    int e = s->api->SSL_get_error(s->ssl, r);
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    if (e == SSL_ERROR_SYSCALL && errno == EINTR) continue;
    return -1;
  }
}

bool tls_write_all(TlsSession* s, const void* bytes, size_t n) {
  SigpipeGuard guard;
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    int w = s->api->SSL_write(s->ssl, p, (int)(n > 1 << 30 ? 1 << 30 : n));
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

void tls_end(TlsSession* s) {
  if (!s) return;
  SigpipeGuard guard;
  s->api->SSL_shutdown(s->ssl);
  s->api->SSL_free(s->ssl);
  delete s;
}

}  // namespace zorva
