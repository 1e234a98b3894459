// The natives of the network ports: wait, get-modes, set-modes and
// connected?, and the hooks through which read, write and load reach the url
// clients. Each handler only unpacks its arguments and calls the plain C++
// interface of net.h and url_clients.h.
#include <cstdio>
#include <cstdlib>
#include "core/context.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "platform/net_socket.h"
#include "ports/net.h"
#include "ports/port.h"
#include "ports/url_clients.h"
#include "text/load.h"

namespace zorva {

ZNATIVE(wait) {
  Value target = args[0];
  wait_value(result, &target, args.ref(REF(all)));
}

ZNATIVE(connected_q) { init_logic(result, net_connected()); }

// A mode's value in set-modes: a word stands for the value it holds.
static bool mode_value(const Value* v) {
  if (v->type == T_WORD) {
    const Value* held = lookup_word(v);
    return held && is_truthy(held);
  }
  return is_truthy(v);
}

ZNATIVE(set_modes) {
  Value port = args[0];
  Value modes = args[1];
  init_none(result);
  Port* p = port_record(&port);
  bool file = port.type == T_FILE;
  if ((!file && (!p || p->socket < 0)) || modes.type != T_BLOCK || !modes.u.ser) return;
  Series* s = modes.u.ser;
  for (int32_t i = modes.index < 0 ? 0 : modes.index; i + 1 < s->length; i += 2) {
    const Value* name = series_at(s, i);
    if ((name->type != T_WORD && name->type != T_SET_WORD) || !name->u.sym) continue;
    bool on = mode_value(series_at(s, i + 1));
    if (file) {
      file_mode_set(&port, name->u.sym->text, on);
      continue;
    }
    if (socket_mode_set(p, name->u.sym->text, on) && name_is(name->u.sym, "broadcast") && getenv("Z2_PORT_DEBUG")) {
      fflush(stdout);
      fprintf(stderr, "[port] broadcast=%d\n", on ? 1 : 0);
      fflush(stderr);
    }
  }
}

ZNATIVE(get_modes) {
  Value port = args[0];
  Value modes = args[1];
  init_none(result);
  Port* p = port_record(&port);
  bool file = port.type == T_FILE;
  if (!p && !file) return;
  bool on;
  auto mode_get = [&](const char* mode) {
    return file ? file_mode_get(&port, mode, &on) : socket_mode_get(p, mode, &on);
  };
  if (is_any_word(modes.type) && modes.u.sym) {
    if (mode_get(modes.u.sym->text)) init_logic(result, on);
    return;
  }
  if (modes.type != T_BLOCK || !modes.u.ser) return;
  init_block(result);
  Series* s = modes.u.ser;
  for (int32_t i = modes.index < 0 ? 0 : modes.index; i < s->length; i++) {
    const Value* name = series_at(s, i);
    if (!is_any_word(name->type) || !name->u.sym || !mode_get(name->u.sym->text)) continue;
    Value w, flag;
    init_word(&w, T_SET_WORD, name->u.sym);
    init_logic(&flag, on);
    series_append_value(result->u.ser, &w);
    series_append_value(result->u.ser, &flag);
  }
}

}  // namespace zorva
