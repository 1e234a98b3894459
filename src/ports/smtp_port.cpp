// The SMTP port: `open` of a block whose scheme is smtp or esmtp (smtps:
// TLS from the start) gives an object with the fields scheme, host, port-id,
// user, pass, data, state, __port, __smtp and __sock; inserting a block of
// sender, recipients and message sends one mail over the session __sock
// names (opened on the first insert), and close ends the session. Settings
// missing from the block come from system/schemes and system/network.
#include <cstring>
#include <string>
#include <vector>
#include "core/context.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "ports/net.h"
#include "ports/port.h"
#include "ports/smtp_client.h"
#include "text/mold_out.h"

namespace zorva {

// {network, smtp} reads system/network/smtp; any missing step gives null.
const Value* system_field(std::initializer_list<sym::Word> path) {
  const Value* v = ctx_find_value(root_context, spelling_of(sym::system));
  for (sym::Word name : path) {
    if (!v) return nullptr;
    v = object_field(v, name);
  }
  return v;
}

namespace {

// Words give their spelling and strings their text; anything else, null included, gives "".
std::string text_of(const Value* v) {
  if (!v) return std::string();
  if (is_word_type(v->type) && v->u.sym) return v->u.sym->text;
  if (!is_string_type(v->type) || !v->u.ser) return std::string();
  size_t n;
  const char* t = text_from(v, &n);
  return std::string(t, n);
}

void set_field(Context* c, sym::Word name, const Value* v) { ctx_append(c, spelling_of(name), v); }

// Any port without __smtp set to logic true makes insert and close return false.
bool is_smtp_port(const Value* v) {
  const Value* mark = object_field(v, sym::hidden_smtp);
  return mark && mark->type == T_LOGIC && mark->u.logic;
}

SmtpSettings settings_of(const Value* port) {
  SmtpSettings s;
  const Value* scheme = object_field(port, sym::scheme);
  // Only the word smtps means TLS from the start.
  s.implicit_tls = scheme && is_word_type(scheme->type) && scheme->u.sym && name_is(scheme->u.sym, sym::smtps);
  s.host = text_of(object_field(port, sym::host));
  const Value* id = object_field(port, sym::port_id);
  // A port-id of 1 to 65535 is used, and one above 65535 raises out-of-range. Anything else falls
  // back to 465 for smtps, else 25.
  s.port = id && id->type == T_INTEGER && id->u.i > 0 && id->u.i <= 65535 ? (int)id->u.i : 0;
  if (id && id->type == T_INTEGER && id->u.i > 65535)
    raise_error("out-of-range", "port-id", std::to_string(id->u.i).c_str());
  if (!s.port) s.port = s.implicit_tls ? 465 : 25;
  const Value* user = object_field(port, sym::user);
  const Value* pass = object_field(port, sym::pass);
  // AUTH needs both flags, and they are set only for strings, so a none user or pass means no
  // authentication.
  s.has_user = user && is_string_type(user->type);
  s.has_pass = pass && is_string_type(pass->type);
  s.user = text_of(user);
  s.pass = text_of(pass);
  return s;
}

}  // namespace

bool open_smtp(Value* out, const Value* spec) {
  PortSpec given;
  reduce_port_spec(given, spec);
  // A malformed spec is reported through throw_kind, and then no object is made.
  if (throw_kind != TK_NONE) return false;
  Context* c = ctx_make(current_context);
  Value v;
  init_word(&v, T_WORD, given.scheme.empty() ? "smtp" : given.scheme.c_str());
  set_field(c, sym::scheme, &v);
  // host: the block's, else the default scheme host, else system/network/smtp
  init_none(&v);
  if (!given.host.empty()) init_string(&v, given.host.c_str());
  else if (const Value* h = system_field({sym::schemes, sym::default_, sym::host}); h && is_string_type(h->type))
    v = *h;
  else if (const Value* h2 = system_field({sym::network, sym::smtp}); h2 && is_string_type(h2->type)) v = *h2;
  // A host found nowhere stays none, so the first insert's smtp_open fails without connecting and
  // raises cannot-open.
  set_field(c, sym::host, &v);
  if (given.port_id > 0) init_integer(&v, given.port_id);
  else if (const Value* p = system_field({sym::schemes, sym::esmtp, sym::port_id}); p && p->type == T_INTEGER) v = *p;
  else init_integer(&v, 25);
  set_field(c, sym::port_id, &v);
  init_none(&v);
  // Unlike host, system/schemes/esmtp/user and pass are copied whatever their type; settings_of
  // ignores non-strings.
  if (!given.user.empty()) init_string(&v, given.user.c_str());
  else if (const Value* u = system_field({sym::schemes, sym::esmtp, sym::user})) v = *u;
  set_field(c, sym::user, &v);
  init_none(&v);
  if (!given.pass.empty()) init_string(&v, given.pass.c_str());
  else if (const Value* p = system_field({sym::schemes, sym::esmtp, sym::pass})) v = *p;
  set_field(c, sym::pass, &v);
  init_none(&v);
  set_field(c, sym::data, &v);
  set_field(c, sym::state, &v);
  // __smtp is the mark that is_smtp_port checks.
  init_logic(&v, true);
  set_field(c, sym::hidden_port, &v);
  set_field(c, sym::hidden_smtp, &v);
  // -1 means no session; the first insert opens one and stores its handle here.
  init_integer(&v, -1);
  set_field(c, sym::hidden_sock, &v);
  init_object(out, c);
  return true;
}

static int session_of(const Value* port) {
  const Value* s = object_field(port, sym::hidden_sock);
  // Only an integer from 0 up to below 1 << 30 counts as a handle.
  return s && s->type == T_INTEGER && s->u.i >= 0 && s->u.i < (1 << 30) ? (int)s->u.i : -1;
}

static void set_session(const Value* port, int session) {
  Value v;
  init_integer(&v, session);
  set_object_field(port, sym::hidden_sock, &v);
}

bool insert_smtp(Value* port, const Value* value) {
  if (!is_smtp_port(port)) return false;
  Value mail = *value;
  if (mail.type != T_BLOCK || !mail.u.ser) raise_error("invalid-arg", "smtp message");
  Series* s = mail.u.ser;
  // The mail block is read from its index, a negative index counting as its head, and it needs at
  // least three values: sender, recipients, message.
  int32_t at = mail.index < 0 ? 0 : mail.index;
  if (s->length - at < 3) raise_error("invalid-arg", "smtp message");
  const Value* from = series_at(s, at);
  const Value* to = series_at(s, at + 1);
  const Value* message = series_at(s, at + 2);
  auto text_like = [](const Value* v) { return is_string_type(v->type) || (v->type == T_WORD && v->u.sym); };
  std::vector<std::string> rcpts;
  // Recipients are a block of strings read from its index, or one email or string; anything else
  // raises.
  if (to->type == T_BLOCK && to->u.ser) {
    for (int32_t i = to->index < 0 ? 0 : to->index; i < to->u.ser->length; i++) {
      const Value* r = series_at(to->u.ser, i);
      if (!is_string_type(r->type)) raise_error("invalid-arg", "smtp message");
      rcpts.push_back(text_of(r));
    }
  } else if (to->type == T_EMAIL || to->type == T_STRING) {
    rcpts.push_back(text_of(to));
  } else {
    raise_error("invalid-arg", "smtp message");
  }
  // Sender and message may be any string type or a word, which gives its spelling.
  if (!text_like(from) || !text_like(message)) raise_error("invalid-arg", "smtp message");
  std::string from_text = text_of(from), body = text_of(message);
  SmtpSettings settings = settings_of(port);
  int session = session_of(port);
  // The session is opened on the first insert and kept for the next ones; a failed open raises
  // cannot-open with the host.
  if (session < 0) {
    session = smtp_open(settings);
    if (session < 0) raise_error("cannot-open", settings.host.c_str());
    set_session(port, session);
  }
  // smtp_send has already freed the session; clearing __sock makes the next insert open a new one.
  if (!smtp_send(session, from_text, rcpts, body)) {
    set_session(port, -1);
    raise_error("cannot-open", settings.host.c_str());
  }
  return true;
}

bool close_smtp(Value* port) {
  if (!is_smtp_port(port)) return false;
  int session = session_of(port);
  // QUIT is sent only when a session is open, and __sock is reset either way, so a second close
  // only resets it again.
  if (session >= 0) smtp_close(session);
  set_session(port, -1);
  return true;
}

}  // namespace zorva
