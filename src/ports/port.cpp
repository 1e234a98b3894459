// The port model: port objects and their native records, the state object,
// the reduction of a spec (url!, block!, object!) to texts, open_port and the
// natives that work on any port (open, close, query, read-io, write-io,
// update), plus the hook through which the series natives (copy, insert,
// append, first, length?) reach ports. Each kind reads and writes in its own
// file; this one only dispatches.
//
// A port object names its record by a handle (an index into a table), so a
// script that changes __sys can reach no memory that is not a port record.
#include "ports/port.h"
#include "ports/port_state.h"
#include <strings.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/context.h"
#include "core/gc.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "natives/part.h"
#include "natives/port_action.h"
#include "text/mold.h"
#include "text/mold_out.h"

namespace zorva {

// Null until the socket layer is installed; every socket path checks both the table and the entry
// before calling.
SocketOps* socket_ops = nullptr;
// Zero-initialised, so each protocol hook is null until set and callers test it before use.
NetHooks net_hooks = {};

// ---- Records and their handles -----------------------------------------------

static constexpr gvec<Port*>& port_table = ports_state.port_table;  // handle n names port_table[n - 1]
static constexpr int64_t& state_objects_made = ports_state.state_objects_made;

// The 45 spec fields every port object gets, in this order, all starting as none.
static const sym::Word spec_fields[45] = {
    sym::scheme,      sym::host,      sym::port_id,       sym::user,           sym::pass,
    sym::target,      sym::path,      sym::proxy,         sym::access,         sym::allow,
    sym::buffer_size, sym::limit,     sym::handler,       sym::status,         sym::size,
    sym::date,        sym::url,       sym::sub_port,      sym::locals,         sym::state,
    sym::timeout,     sym::local_ip,  sym::local_service, sym::remote_service, sym::last_remote_service,
    sym::direction,   sym::key,       sym::strength,      sym::algorithm,      sym::block_chaining,
    sym::init_vector, sym::padding,   sym::async_modes,   sym::remote_ip,      sym::local_port,
    sym::remote_port, sym::backlog,   sym::device,        sym::speed,          sym::data_bits,
    sym::parity,      sym::stop_bits, sym::rts_cts,       sym::user_data,      sym::awake};

// Maps a port kind to the word stored in the hidden kind field; the inverse of port_kind_of's
// loop.
static sym::Word kind_word(int kind) {
  switch (kind) {
    case PK_TCP: return sym::tcp;
    case PK_UDP: return sym::udp;
    case PK_FILE: return sym::file;
    case PK_CONSOLE: return sym::console;
    default: return sym::none;
  }
}

// Null for anything that is not an object with a context, or that lacks the field.
Value* object_field(const Value* obj, sym::Word name) {
  if (!obj || obj->type != T_OBJECT || !obj->u.obj) return nullptr;
  return ctx_find_value(obj->u.obj, spelling_of(name));
}

void set_object_field(const Value* obj, sym::Word name, const Value* v) {
  if (!obj || obj->type != T_OBJECT || !obj->u.obj) return;
  ctx_set(obj->u.obj, spelling_of(name), v);
}

// Tries each kind from PK_TCP to PK_CONSOLE against the stored word, so a kind word that names
// none of them reads as PK_NONE.
int port_kind_of(const Value* v) {
  const Value* k = object_field(v, sym::hidden_kind);
  if (!k || k->type != T_WORD || !k->u.sym) return PK_NONE;
  for (int kind = PK_TCP; kind <= PK_CONSOLE; kind++)
    if (name_is(k->u.sym, kind_word(kind))) return kind;
  return PK_NONE;
}

// A value is a native port only when its kind is known and its handle lies in 1..table size; a
// handle of 0, a negative one or one past the end gives null.
Port* port_record(const Value* v) {
  if (port_kind_of(v) == PK_NONE) return nullptr;
  const Value* sys = object_field(v, sym::hidden_sys);
  if (!sys || sys->type != T_INTEGER) return nullptr;
  if (sys->u.i < 1 || sys->u.i > (int64_t)port_table.size()) return nullptr;
  return port_table[(size_t)(sys->u.i - 1)];
}

// Allocates the record, registers it in the table, then builds the object whose handle names it.
void make_port_object(Value* out, int kind, Port** rec) {
  Port* p = static_cast<Port*>(gc_alloc(sizeof(Port)));
  p->kind = kind;
  p->socket = -1;
  p->fd = -1;
  // Default timeout is 3000 milliseconds; socket and fd start at -1 so closing code can tell
  // nothing is open.
  p->timeout = 3000;
  // Pushed before the handle is computed, so the handle equals the new table size: the first port
  // gets 1 and names port_table[0].
  port_table.push_back(p);

  Context* c = ctx_make(current_context);
  Value none;
  init_none(&none);
  // The spec fields are appended before the hidden ones, so scripts see them first.
  for (sym::Word name : spec_fields) ctx_append(c, spelling_of(name), &none);
  Value v;
  init_word(&v, T_WORD, kind_word(kind));
  // The scheme field starts as the kind word itself, such as tcp, and rts-cts starts true.
  ctx_set(c, spelling_of(sym::scheme), &v);
  init_logic(&v, true);
  ctx_set(c, spelling_of(sym::rts_cts), &v);
  mark_port_context(c);
  init_word(&v, T_WORD, kind_word(kind));
  ctx_append(c, spelling_of(sym::hidden_kind), &v);
  // The handle is the table size after the push above; the two must stay in this order.
  init_integer(&v, (int64_t)port_table.size());
  ctx_append(c, spelling_of(sym::hidden_sys), &v);
  init_object(out, c);
  if (rec) *rec = p;
}

// Does nothing when the port is not an object; the state context's parent is the port's own
// context.
void add_state_object(Value* port, int64_t flags, int64_t func, const char* with, Value* state_out) {
  if (port->type != T_OBJECT || !port->u.obj) return;
  Context* c = ctx_make(port->u.obj);
  Value v, misc;
  init_integer(&v, flags);
  ctx_append(c, spelling_of(sym::flags), &v);
  init_block(&misc);
  // The first misc item grows by 4 with each state object made: the first gets 172, the third 180.
  init_integer(&v, 172 + 4 * state_objects_made++);
  series_append_value(misc.u.ser, &v);
  init_block(&v);
  series_append_value(misc.u.ser, &v);
  init_integer(&v, 0);
  series_append_value(misc.u.ser, &v);
  ctx_append(c, spelling_of(sym::misc), &misc);
  // v still holds the integer 0 from the misc block, so tail and num both start at 0.
  ctx_append(c, spelling_of(sym::tail), &v);
  ctx_append(c, spelling_of(sym::num), &v);
  init_string(&v, with);
  ctx_append(c, spelling_of(sym::with), &v);
  init_none(&v);
  ctx_append(c, spelling_of(sym::custom), &v);
  init_integer(&v, 0);
  ctx_append(c, spelling_of(sym::index), &v);
  init_integer(&v, func);
  ctx_append(c, spelling_of(sym::func), &v);
  init_integer(&v, 0);
  ctx_append(c, spelling_of(sym::fpos), &v);
  init_none(&v);
  ctx_append(c, spelling_of(sym::inBuffer), &v);
  ctx_append(c, spelling_of(sym::outBuffer), &v);
  Value state;
  init_object(&state, c);
  set_object_field(port, sym::state, &state);
  if (state_out) *state_out = state;
}

// ---- Specs -------------------------------------------------------------------

static std::string text_of(const Value* v) {
  // Only string types and binary! give text; anything else gives an empty string.
  if (!is_string_type(v->type) && v->type != T_BINARY) return std::string();
  size_t n;
  const char* t = text_from(v, &n);
  // strnlen cuts at the first NUL, so text with an embedded zero byte ends there.
  return std::string(t, strnlen(t, n));
}

// Truncates to at most limit bytes; shorter text is unchanged.
static std::string cut(std::string s, size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}

static void parse_url_text(PortSpec& spec, const std::string& text) {
  std::string rest = text;
  size_t sep = text.find("://");
  // "://" counts as a scheme separator only within the first 16 characters; otherwise the whole
  // text is authority and path.
  if (sep != std::string::npos && sep < 16) {
    spec.scheme = text.substr(0, sep);
    rest = text.substr(sep + 3);
  }
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) spec.path = rest.substr(slash);
  // The last "@" separates the user info, so the host never contains one.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string info = authority.substr(0, at);
    // The first colon splits user from password, so a password may itself contain colons.
    size_t colon = info.find(':');
    spec.user = info.substr(0, colon);
    if (colon != std::string::npos) spec.pass = info.substr(colon + 1);
    authority = authority.substr(at + 1);
  }
  // A port text that is zero, negative or not a number leaves port_id at 0.
  size_t colon = authority.find(':');
  spec.host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    // Read as atoi reads it, but a number past the int range saturates
    // instead of wrapping: the socket layer then reports it as too large.
    long long n = strtoll(authority.c_str() + colon + 1, nullptr, 10);
    if (n > 0) spec.port_id = n > INT_MAX ? INT_MAX : (int)n;
  }
}

// Each field checks the value's type and silently ignores one of the wrong type; timeout and
// max-size are kept as given.
static void take_block_field(PortSpec& spec, const Spelling* name, const Value* v) {
  if (name_is(name, sym::scheme)) {
    if (is_word_type(v->type) && v->u.sym) spec.scheme = v->u.sym->text;
  } else if (name_is(name, sym::host)) {
    if (is_string_type(v->type)) spec.host = text_of(v);
  } else if (name_is(name, sym::user)) {
    if (is_string_type(v->type)) spec.user = text_of(v);
  } else if (name_is(name, sym::pass)) {
    if (is_string_type(v->type)) spec.pass = text_of(v);
  } else if (name_is(name, sym::port_id)) {
    // Numbers above INT_MAX saturate rather than wrap, as in URL parsing.
    if (v->type == T_INTEGER && v->u.i > 0) spec.port_id = v->u.i > INT_MAX ? INT_MAX : (int)v->u.i;
  } else if (name_is(name, sym::path)) {
    if (is_string_type(v->type)) spec.path = text_of(v);
  } else if (name_is(name, sym::target)) {
    if (is_string_type(v->type)) spec.target = text_of(v);
  } else if (name_is(name, sym::timeout)) {
    spec.timeout = *v;
  } else if (name_is(name, sym::max_size)) {
    spec.max_size = *v;
  }
}

// Reads set-word items and evaluates the expression after each, so a spec like [host: join "a"
// "b"] works.
static void parse_block_spec(PortSpec& spec, const Value* block) {
  Series* s = block->u.ser;
  if (!s) return;
  Value keep = *block;  // the series stays reachable while it is evaluated
  // Scanning starts at the block's position, with a negative index treated as 0.
  int32_t i = block->index < 0 ? 0 : block->index;
  while (i < s->length) {
    Value item = *series_at(s, i);
    // Anything other than a set-word is skipped, as is a set-word at the very end with nothing to
    // evaluate.
    if (item.type != T_SET_WORD || !item.u.sym || i + 1 >= s->length) {
      i++;
      continue;
    }
    Value v;
    // do_next returns the index after the evaluated expression, so multi-item expressions are
    // consumed whole.
    i = do_next(&v, s, i + 1);
    // A throw or error during evaluation stops parsing at once, leaving the fields read so far.
    if (throw_kind != TK_NONE) return;
    take_block_field(spec, item.u.sym, &v);
  }
  (void)keep;
}

// Unlike the block form, each field must have its exact type: a word! scheme and string! host,
// user and pass.
static void parse_object_spec(PortSpec& spec, const Value* obj) {
  if (const Value* v = object_field(obj, sym::scheme); v && v->type == T_WORD) spec.scheme = v->u.sym->text;
  if (const Value* v = object_field(obj, sym::host); v && v->type == T_STRING) spec.host = text_of(v);
  if (const Value* v = object_field(obj, sym::user); v && v->type == T_STRING) spec.user = text_of(v);
  if (const Value* v = object_field(obj, sym::pass); v && v->type == T_STRING) spec.pass = text_of(v);
  if (const Value* v = object_field(obj, sym::port_id); v && v->type == T_INTEGER && v->u.i > 0)
    spec.port_id = v->u.i > INT_MAX ? INT_MAX : (int)v->u.i;
  if (const Value* v = object_field(obj, sym::timeout)) spec.timeout = *v;
  if (const Value* v = object_field(obj, sym::max_size)) spec.max_size = *v;
  // A target alone implies a file spec when no scheme was given.
  if (const Value* v = object_field(obj, sym::target); v && (v->type == T_FILE || v->type == T_STRING)) {
    spec.target = text_of(v);
    if (spec.scheme.empty()) spec.scheme = "file";
  }
}

// Resets spec first, so fields from an earlier use never leak into this one.
bool reduce_port_spec(PortSpec& spec, const Value* v) {
  spec = PortSpec();
  if (v->type == T_URL) parse_url_text(spec, text_of(v));
  else if (v->type == T_BLOCK) parse_block_spec(spec, v);
  else if (v->type == T_OBJECT && v->u.obj) parse_object_spec(spec, v);
  else return false;
  // Every text is cut to its fixed maximum after parsing, whichever spec form supplied it.
  spec.scheme = cut(spec.scheme, 15);
  spec.user = cut(spec.user, 120);
  spec.pass = cut(spec.pass, 120);
  spec.host = cut(spec.host, 250);
  spec.path = cut(spec.path, 2047);
  spec.target = cut(spec.target, 2040);
  // With no scheme, a host or a positive port makes it tcp and anything else file: [host: "a"]
  // gives tcp, [target: %f] gives file.
  if (spec.scheme.empty()) spec.scheme = (!spec.host.empty() || spec.port_id > 0) ? "tcp" : "file";
  return true;
}

// A target that is absolute or has no path beside it stands alone; otherwise it is appended to the
// path, so path "/d/" and target "f" give "/d/f".
std::string spec_file_name(const PortSpec& spec) {
  if (spec.target.empty()) return spec.path;
  if (spec.path.empty() || spec.target[0] == '/') return spec.target;
  return spec.path + spec.target;
}

// Only whether the variable is set matters, not its value.
bool spec_debug_enabled() { return getenv("Z2_SPEC_DEBUG") != nullptr; }

// out stays none for unknown schemes, for a failed open and for socket schemes when no socket
// layer is installed.
void open_port(Value* out, const Value* spec_value, const OpenFlags& flags) {
  init_none(out);
  // An existing port opens as itself, with no new record made.
  if (port_record(spec_value)) {
    *out = *spec_value;
    return;
  }
  // File and string specs skip spec reduction and name the file directly.
  if (spec_value->type == T_FILE || spec_value->type == T_STRING) {
    open_file_port(out, text_of(spec_value), flags);
    return;
  }
  PortSpec spec;
  // Values that are not url!, block! or object! leave out as none.
  if (!reduce_port_spec(spec, spec_value)) return;
  if (spec_debug_enabled()) {
    fflush(stdout);
    fprintf(stderr, "[port] scheme=%s host=%s port=%d path='%s' target='%s'\n", spec.scheme.c_str(), spec.host.c_str(),
            spec.port_id, spec.path.c_str(), spec.target.c_str());
    fflush(stderr);
  }
  const char* scheme = spec.scheme.c_str();
  // Schemes are matched case-insensitively, so "TCP" and "tcp" are the same.
  if (strcasecmp(scheme, "file") == 0) open_file_port(out, spec_file_name(spec), flags);
  else if (strcasecmp(scheme, "console") == 0) open_console_port(out);
  else if ((strcasecmp(scheme, "tcp") == 0 || strcasecmp(scheme, "udp") == 0) && socket_ops && socket_ops->open)
    socket_ops->open(out, spec, flags);
}

// ---- Moving data -------------------------------------------------------------

void split_lines(Value* out, const uint8_t* bytes, size_t n) {
  // Each LF ends a line; with n of 0 the block stays empty.
  init_block(out);
  Series* block = out->u.ser;
  size_t start = 0;
  for (size_t i = 0; i <= n; i++) {
    if (i < n && bytes[i] != '\n') continue;
    // A trailing piece is kept only when it is non-empty, so "a\n" gives one line, not two.
    if (i == n && start == n) break;  // no final piece
    size_t end = i;
    // Only a CR directly before the LF is dropped: "a\r\nb" gives "a" and "b".
    if (i < n && end > start && bytes[end - 1] == '\r') end--;
    Value line;
    init_string(&line, reinterpret_cast<const char*>(bytes + start), end - start);
    series_append_value(block, &line);
    start = i + 1;
  }
}

// Lines mode takes precedence over binary, which takes precedence over string.
void port_bytes_value(Value* out, const Port* p, const uint8_t* bytes, size_t n) {
  if (p->lines) split_lines(out, bytes, n);
  else if (p->binary) init_binary(out, bytes, n);
  else init_string(out, reinterpret_cast<const char*>(bytes), n);
}

// What one read of a network port takes at most (the socket layer's receive).
static constexpr int32_t kPortReadRoom = 65536;

// A closed port and any unknown kind give none.
void port_read(Value* out, Value* port, Port* p, int64_t limit) {
  init_none(out);
  if (p->closed) return;
  switch (p->kind) {
    case PK_FILE: file_port_read(out, p, limit); return;
    case PK_CONSOLE: console_port_read(out, p); return;
    case PK_TCP:
    case PK_UDP: {
      if (!socket_ops || !socket_ops->receive) return;
      // Received into a series of the kind the value has, which becomes the
      // value when the data filled at least half of it; a short piece is
      // copied out and the room given back at once.
      Series* got = series_make_raw(p->binary || p->lines ? SK_BYTES : SK_CHARS, kPortReadRoom);
      // A false from receive means no data, so out stays none.
      if (!socket_ops->receive(port, p, limit, got)) return;
      // A mostly full buffer is handed over as the value itself, avoiding a copy; lines mode
      // always goes through split_lines.
      if (!p->lines && got->length >= kPortReadRoom / 2) {
        init_series(out, p->binary ? T_BINARY : T_STRING, got);
        return;
      }
      port_bytes_value(out, p, series_bytes(got), (size_t)got->length);
      // The room is freed only when receive left the series at its original capacity, i.e. did not
      // grow it to a new allocation.
      if (got->capacity == kPortReadRoom) gc_free(got->data);
      return;
    }
    default: return;
  }
}

// The one place writes branch by kind; a closed port or an unknown kind writes nothing.
static void raw_write(Value* port, Port* p, const uint8_t* bytes, size_t n) {
  if (p->closed) return;
  switch (p->kind) {
    case PK_FILE: file_port_write(port, p, bytes, n); break;
    case PK_CONSOLE: console_port_write(bytes, n); break;
    case PK_TCP:
    case PK_UDP:
      if (socket_ops && socket_ops->send) socket_ops->send(port, p, bytes, n);
      break;
    default: break;
  }
}

// The bytes a value writes: a string! or binary! from its position, anything
// else molded.
static const uint8_t* value_bytes(const Value* v, size_t* n) {
  // Strings and binaries write from their position with no molding.
  if ((v->type == T_STRING || v->type == T_BINARY) && v->u.ser) {
    const char* t = text_from(v, n);
    return reinterpret_cast<const uint8_t*>(t);
  }
  // Other values are molded to text, so a block is written as its source form.
  const char* text = mold_to_text(v, true);
  *n = strlen(text);
  return reinterpret_cast<const uint8_t*>(text);
}

// Works on a copy of the value so the bytes stay reachable during the write.
void port_write(Value* port, Port* p, const Value* value) {
  if (p->closed) return;
  Value keep = *value;
  size_t n;
  const uint8_t* bytes = value_bytes(&keep, &n);
  // In lines mode a chunk not already ending in LF gets CR LF: "hi" writes "hi\r\n", "hi\n" is
  // written as it is, and an empty value writes just "\r\n".
  if (p->lines && (n == 0 || bytes[n - 1] != '\n')) {
    Series* s = series_make(SK_BYTES, (int64_t)n + 2);
    series_append_bytes(s, bytes, n);
    series_append_bytes(s, "\r\n", 2);
    raw_write(port, p, series_bytes(s), (size_t)s->length);
    return;
  }
  raw_write(port, p, bytes, n);
}

// The record is marked closed whatever the kind, so later reads and writes through it do nothing.
void port_close(Value* port, Port* p) {
  switch (p->kind) {
    case PK_FILE: file_port_close(port, p); break;
    case PK_TCP:
    case PK_UDP:
      if (socket_ops && socket_ops->close) socket_ops->close(port, p);
      // The socket is reset to -1 even when no close hook exists.
      p->socket = -1;
      break;
    default: break;
  }
  p->closed = true;
}

// ---- Natives -------------------------------------------------------------------

static OpenFlags open_flags(NativeArgs& args) {
  // Each refinement of the open native maps to one flag; all start false.
  OpenFlags f{};
  f.binary = args.ref(REF_IN(native_open, binary));
  f.direct = args.ref(REF_IN(native_open, direct));
  f.seek = args.ref(REF_IN(native_open, seek));
  f.is_new = args.ref(REF_IN(native_open, new));
  f.read = args.ref(REF_IN(native_open, read));
  f.write = args.ref(REF_IN(native_open, write));
  f.lines = args.ref(REF_IN(native_open, lines));
  return f;
}

// A block spec whose scheme: item is the word or lit-word smtp or esmtp (or
// smtps, the same with TLS from the start). The
// item is looked at as written, so the spec is evaluated only once (by the
// SMTP client).
static bool is_smtp_block(const Value* v) {
  // Only the literal items of the block are inspected, so this test evaluates nothing.
  if (v->type != T_BLOCK || !v->u.ser) return false;
  Series* s = v->u.ser;
  // Checks each set-word and the item after it, from the block's position.
  for (int32_t i = v->index < 0 ? 0 : v->index; i + 1 < s->length; i++) {
    const Value* e = series_at(s, i);
    if (e->type != T_SET_WORD || !e->u.sym || !name_is(e->u.sym, sym::scheme)) continue;
    const Value* x = series_at(s, i + 1);
    if ((x->type == T_WORD || x->type == T_LIT_WORD) && x->u.sym &&
        (name_is(x->u.sym, sym::smtp) || name_is(x->u.sym, sym::esmtp) || name_is(x->u.sym, sym::smtps)))
      return true;
  }
  return false;
}

// The placeholder object open returns when nothing could be opened; its four fields are none.
static void make_stub_object(Value* out) {
  Context* c = ctx_make(current_context);
  Value none;
  init_none(&none);
  for (sym::Word name : {sym::feel, sym::spec, sym::state, sym::data}) ctx_append(c, spelling_of(name), &none);
  init_object(out, c);
}

// Tries in turn: sound URLs, SMTP blocks, then the generic port model, falling back to a stub
// object.
ZNATIVE(open) {
  Value spec = *&args[0];
  if (spec.type == T_URL && spec.u.ser) {
    size_t n;
    const char* t = text_from(&spec, &n);
    if (n >= 8 && strncasecmp(t, "sound://", 8) == 0) {
      open_sound_port(result, &spec);
      return;
    }
  }
  // If the SMTP hook is absent or fails, opening continues with the generic path.
  if (is_smtp_block(&spec) && net_hooks.open_smtp && net_hooks.open_smtp(result, &spec)) return;
  // A string! spec skips open_port here and receives the stub object.
  if (spec.type == T_FILE || spec.type == T_URL || spec.type == T_BLOCK || spec.type == T_OBJECT) {
    Value port;
    open_port(&port, &spec, open_flags(args));
    if (port.type == T_OBJECT) {
      *result = port;
      return;
    }
  }
  // open never fails: anything unopened becomes the stub.
  make_stub_object(result);
}

// Native ports, then sound ports, then any object offered to the SMTP hook; always returns none.
ZNATIVE(close) {
  Value port = *&args[0];
  if (Port* p = port_record(&port)) port_close(&port, p);
  else if (is_sound_port(&port)) sound_port_close(&port);
  else if (net_hooks.close_smtp && port.type == T_OBJECT) net_hooks.close_smtp(&port);
  init_none(result);
}

// Only socket ports set a result, which is false.
ZNATIVE(query) {
  Value target = *&args[0];
  int kind = port_record(&target) ? port_kind_of(&target) : PK_NONE;
  if (kind == PK_TCP || kind == PK_UDP) init_logic(result, false);
}

// The byte budget of read-io and write-io: an integer! count, at least 0.
static int64_t io_length(const Value* v) {
  // Negative counts clamp to 0, and a decimal is truncated toward zero: 2.7 gives 2.
  if (v->type == T_INTEGER) return v->u.i < 0 ? 0 : v->u.i;
  // The 9e18 cap keeps the conversion within int64_t; larger, negative or NaN decimals give 0.
  if (v->type == T_DECIMAL && v->u.d > 0 && v->u.d < 9e18) return (int64_t)v->u.d;
  return 0;
}

// Returns the number of bytes appended to the buffer, 0 on any refusal.
ZNATIVE(read_io) {
  Value port = *&args[0];
  Value buffer = *&args[1];
  int64_t max = io_length(&args[2]);
  init_integer(result, 0);
  Port* p = port_record(&port);
  // A closed or unknown port, a buffer of the wrong type or a max of 0 reads nothing.
  if (!p || p->closed || !(buffer.type == T_STRING || buffer.type == T_BINARY) || !buffer.u.ser || max == 0) return;
  // max is capped by the room the buffer's series kind still allows, so the read cannot grow it
  // past its limit.
  int64_t room = series_limit(buffer.u.ser->kind) - buffer.u.ser->length;
  if (max > room) max = room;
  int64_t got = 0;
  switch (p->kind) {
    case PK_FILE: got = file_port_read_raw(p, buffer.u.ser, max); break;
    case PK_CONSOLE: got = console_port_read_raw(buffer.u.ser, max); break;
    case PK_TCP:
    case PK_UDP:
      // The socket count is taken as the growth of the buffer, since receive returns only success.
      if (socket_ops && socket_ops->receive) {
        int64_t before = buffer.u.ser->length;
        socket_ops->receive(&port, p, max, buffer.u.ser);
        got = buffer.u.ser->length - before;
      }
      break;
    default: break;
  }
  init_integer(result, got);
}

// Writes from the buffer's position and returns the number of bytes handed on.
ZNATIVE(write_io) {
  Value port = *&args[0];
  Value buffer = *&args[1];
  int64_t max = io_length(&args[2]);
  init_integer(result, 0);
  Port* p = port_record(&port);
  if (!p || p->closed || !(buffer.type == T_STRING || buffer.type == T_BINARY) || !buffer.u.ser) return;
  size_t n;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text_from(&buffer, &n));
  // A max of 0, including a non-numeric count, writes nothing and returns 0.
  if ((int64_t)n > max) n = (size_t)max;
  // The count returned is what was handed to the port, not what the port confirmed.
  if (n) raw_write(&port, p, bytes, n);
  init_integer(result, (int64_t)n);
}

// Natives kept for scripts that call them; they act on nothing here.
ZNATIVE(update) {}
ZNATIVE(browse) {}
ZNATIVE(access_os) {}
ZNATIVE(set_browser_path) {}
ZNATIVE(do_browser) {}
ZNATIVE(create_link) {}

// ---- Series natives on ports -------------------------------------------------

int64_t part_limit_of(const Value* part) {
  // Unlike io_length, a value that is neither integer! nor decimal! gives -1, meaning no limit.
  if (part->type == T_INTEGER) return part->u.i < 0 ? 0 : part->u.i;
  if (part->type == T_DECIMAL) return part->u.d > 0 && part->u.d < 9e18 ? (int64_t)part->u.d : 0;
  return -1;
}

// Returns false when the value is not a port this code handles, so the series native can proceed
// as usual.
bool port_series_action(PortAction action, Value* result, NativeArgs& args) {
  Value port = args[0];
  Port* p = port_record(&port);
  // Sound and SMTP ports accept only insert and append.
  bool adds = action == PortAction::Insert || action == PortAction::Append;
  if (!p) {
    if (adds && is_sound_port(&port)) {
      sound_port_insert(&port, &args[1]);
      *result = port;
      return true;
    }
    if (adds && net_hooks.insert_smtp && net_hooks.insert_smtp(&port, &args[1])) {
      *result = port;
      return true;
    }
    // Copy, first and length of a non-native value are left to the caller.
    return false;
  }
  switch (action) {
    case PortAction::Copy: {
      Value* part;
      // copy/part reads at most the given bytes; without /part the limit is -1.
      port_read(result, &port, p, args.ref(REF_IN(native_copy, part), &part) ? part_limit_of(part) : -1);
      return true;
    }
    case PortAction::Insert:
    case PortAction::Append: {
      Value value = *&args[1];
      port_write(&port, p, &value);
      *result = port;
      return true;
    }
    case PortAction::First:
      // first accepts only on an open TCP listener; other ports raise invalid-action.
      if (p->kind == PK_TCP && p->listener && p->socket >= 0 && socket_ops && socket_ops->accept)
        socket_ops->accept(result, &port, p);
      else raise_error("invalid-action", "first");
      return true;
    case PortAction::Length: {
      // Only file ports report a size, and not those opened direct without seek; everything else
      // reports 0.
      int64_t n = (p->kind == PK_FILE && !(p->direct && !p->seek)) ? p->size : 0;
      init_integer(result, n);
      return true;
    }
  }
  // Reached only if the action is none of the handled ones.
  return false;
}

}  // namespace zorva
