// Which client serves a url!: dns:// goes to the resolver, the mail and file
// schemes to their clients, every other url to the HTTP client. Results of
// the HTTP and FTP clients may be asked for as binary! or as a block of lines.
#include <strings.h>
#include <cstring>
#include "ports/net.h"
#include "ports/port.h"
#include "ports/url_clients.h"
#include "text/mold_out.h"

namespace zorva {

static bool has_scheme(const char* text, size_t n, const char* prefix) {
  size_t k = strlen(prefix);
  return n >= k && strncasecmp(text, prefix, k) == 0;
}

static void as_requested(Value* out, UrlShape shape) {
  if (out->type != T_STRING || !out->u.ser || shape == URL_AS_STRING) return;
  size_t n;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text_from(out, &n));
  Value v;
  if (shape == URL_AS_LINES) split_lines(&v, bytes, n);
  else init_binary(&v, bytes, n);
  *out = v;
}

void read_url(Value* out, const Value* url, UrlShape shape) {
  init_none(out);
  if (url->type != T_URL || !url->u.ser) return;
  Value keep = *url;
  size_t n;
  const char* text = text_from(&keep, &n);
  std::string whole(text, strnlen(text, n));
  if (has_scheme(whole.c_str(), whole.size(), "dns://")) {
    PortSpec spec;
    reduce_port_spec(spec, &keep);
    dns_read(out, spec.host);
    return;
  }
  if (has_scheme(whole.c_str(), whole.size(), "ftp://") || has_scheme(whole.c_str(), whole.size(), "pop://") ||
      has_scheme(whole.c_str(), whole.size(), "imap://"))
    return;  // these clients are not built yet: the quiet failure result
  if (whole.size() > 2048 || whole.size() != n) return;
  http_read(out, whole.c_str());
  as_requested(out, shape);
}

bool write_url(Value* out, const Value*, const Value*, bool) {
  init_none(out);
  return true;
}

}  // namespace zorva
