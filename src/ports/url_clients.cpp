// Which client serves a url!: dns:// goes to the resolver, the mail and file
// schemes to their clients, every other url to the HTTP client. Results of
// the HTTP and FTP clients may be asked for as binary! or as a block of lines.
#include <strings.h>
#include <cstring>
#include "core/depth.h"
#include "ports/clients.h"
#include "ports/net.h"
#include "ports/port.h"
#include "ports/url_clients.h"
#include "text/mold.h"
#include "text/mold_out.h"

namespace zorva {

static bool has_scheme(const char* text, size_t n, const char* prefix) {
  size_t k = strlen(prefix);
  return n >= k && strncasecmp(text, prefix, k) == 0;
}

static void halt_if_requested() {
  if (interrupt_requested) check_stack();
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

// A mailbox url may leave out its server, login or port: the user's
// settings in system/schemes/pop (or imap) fill them in.
static void fill_from_schemes(UrlParts* parts) {
  sym::Word scheme = parts->scheme[0] == 'p' ? sym::pop : sym::imap;
  auto text = [&](sym::Word field) -> std::string {
    const Value* v = system_field({sym::schemes, scheme, field});
    if (!v || !is_string_type(v->type) || !v->u.ser) return std::string();
    Value keep = *v;
    size_t n;
    const char* t = text_from(&keep, &n);
    return std::string(t, strnlen(t, n));
  };
  if (parts->host.empty()) {
    parts->host = text(sym::host);
    const Value* port = system_field({sym::schemes, scheme, sym::port_id});
    if (!parts->port && port && port->type == T_INTEGER && port->u.i > 0 && port->u.i < 65536)
      parts->port = (int)port->u.i;
  }
  if (!parts->has_credentials) {
    parts->user = text(sym::user);
    parts->pass = text(sym::pass);
    parts->has_credentials = !parts->user.empty();
  }
}

void read_url(Value* out, const Value* url, UrlShape shape, const PortSpec* spec) {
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
  // A NUL, CR or LF inside would end a protocol command early and let the
  // rest of the url be sent as commands of its own.
  if (whole.size() != n || whole.find_first_of("\r\n") != std::string::npos) return;
  UrlParts parts;
  bool split = split_url(whole, &parts);
  const std::string& scheme = parts.scheme;
  if (scheme == "ftp" || scheme == "ftps") {
    std::string data;
    std::vector<std::string> names;
    bool listing = false;
    bool ok = split && ftp_read(parts, &data, &names, &listing);
    halt_if_requested();
    if (!ok) return;
    if (listing) {
      init_block(out);
      for (const std::string& name : names) {
        Value f;
        init_text(&f, T_FILE, name.data(), name.size());
        series_append_value(out->u.ser, &f);
      }
      return;
    }
    init_string(out, data.data(), data.size());
    as_requested(out, shape);
    return;
  }
  if (scheme == "pop" || scheme == "pop3s" || scheme == "pops" || scheme == "imap" || scheme == "imaps") {
    std::vector<std::string> messages;
    if (split) fill_from_schemes(&parts);
    bool ok = split && (scheme[0] == 'p' ? pop_read(parts, &messages) : imap_read(parts, &messages));
    halt_if_requested();  // Ctrl-C cut the dialogue short: halt rather than return part of it
    if (!ok) return;
    init_block(out);
    for (const std::string& m : messages) {
      Value v;
      init_string(&v, m.data(), m.size());
      series_append_value(out->u.ser, &v);
    }
    return;
  }
  if (whole.size() > 2048) return;
  http_read(out, whole.c_str(), spec);
  as_requested(out, shape);
}

// The bytes a value writes to a url: a string! from its position, a
// binary! whole, anything else molded (as a file write does).
static std::string written_bytes(const Value* v) {
  if ((v->type == T_STRING || v->type == T_BINARY || is_string_type(v->type)) && v->u.ser) {
    size_t n;
    const char* t = text_from(v, &n);
    return std::string(t, n);
  }
  return mold_to_text(v, true);
}

bool write_url(Value* out, const Value* url, const Value* value, bool append) {
  init_none(out);
  if (url->type != T_URL || !url->u.ser) return true;
  Value keep = *url, data = *value;
  size_t n;
  const char* text = text_from(&keep, &n);
  std::string whole(text, n);
  UrlParts parts;
  if (whole.find_first_of(std::string("\r\n\0", 3)) != std::string::npos || !split_url(whole, &parts)) return true;
  if (parts.scheme == "ftp" || parts.scheme == "ftps") {
    if (ftp_write(parts, written_bytes(&data), append)) *out = keep;
  }
  return true;
}

bool url_is_directory(const Value* url) {
  if (url->type != T_URL || !url->u.ser) return false;
  size_t n;
  const char* text = text_from(url, &n);
  std::string whole(text, n);
  UrlParts parts;
  return whole.find_first_of(std::string("\r\n\0", 3)) == std::string::npos && split_url(whole, &parts) &&
         (parts.scheme == "ftp" || parts.scheme == "ftps") && ftp_is_dir(parts);
}

}  // namespace zorva
