// wait: the one event pump of the interpreter. It sleeps for times, blocks
// on any number of ports with poll (in slices of at most 200 ms so that
// windows stay live and a halt request is seen), and hands the window engine
// its turn through the EventPump it installs. Without an engine the window
// steps are skipped and waiting is plain poll.
#include <poll.h>
#include <chrono>
#include <climits>
#include <cmath>
#include "core/gc.h"
#include "eval/control.h"
#include "eval/eval.h"
#include "ports/net.h"

namespace zorva {

EventPump* event_pump = nullptr;

static const int kSliceMs = 200;

static int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static bool windows_open() { return event_pump && event_pump->windows_open && event_pump->windows_open(); }

static void halt_if_requested() {
  if (interrupt_requested) check_stack();
}

bool value_duration_ms(const Value* v, double* ms) {
  switch (v->type) {
    case T_INTEGER: *ms = (double)v->u.i * 1000.0; return true;
    case T_DECIMAL: *ms = v->u.d * 1000.0; return !std::isnan(*ms);
    case T_TIME: *ms = (double)v->u.time.secs * 1000.0 + v->u.time.ns / 1e6; return true;
    default: return false;
  }
}

// Sleeps ms milliseconds, letting the window engine run when windows are open.
static void sleep_ms(double ms) {
  if (ms <= 0) return;
  int64_t deadline = ms >= 9e15 ? INT64_MAX : now_ms() + (int64_t)ms;
  for (;;) {
    halt_if_requested();
    int64_t left = deadline - now_ms();
    if (left <= 0) return;
    int slice = left > kSliceMs ? kSliceMs : (int)left;
    if (windows_open()) event_pump->pump_for(slice < 10 ? slice : 10);
    else poll(nullptr, 0, slice);
  }
}

// A port that needs no socket readiness: file and console ports, sockets
// with buffered bytes, ports without a socket.
static bool ready_at_once(Port* p) {
  return p->kind == PK_FILE || p->kind == PK_CONSOLE || p->buffer_len > 0 || p->socket < 0;
}

// Polls the ports once for at most ms; marks ready[i]. True when any is ready.
static bool poll_ports(const gvec<Value>& ports, std::vector<char>& ready, int ms) {
  bool any = false;
  std::vector<pollfd> fds;
  std::vector<size_t> which;
  int64_t now = now_ms();
  for (size_t i = 0; i < ports.size(); i++) {
    Port* p = port_record(&ports[i]);
    if (!p) continue;
    // A listener resting after it ran out of descriptors is not ready: its
    // pending connection would be reported again and again, and first
    // could not take it.
    if (p->listener && p->accept_resume_ms > now) continue;
    if (ready_at_once(p)) {
      ready[i] = 1;
      any = true;
    } else {
      fds.push_back(pollfd{p->socket, POLLIN, 0});
      which.push_back(i);
    }
  }
  int r = poll(fds.data(), fds.size(), any ? 0 : ms);
  if (r > 0)
    for (size_t k = 0; k < fds.size(); k++)
      if (fds[k].revents) ready[which[k]] = 1, any = true;
  return any;
}

// Waits until a port is ready or ms have passed (ms < 0: no bound).
static bool wait_ports(const gvec<Value>& ports, std::vector<char>& ready, double ms) {
  int64_t deadline = ms < 0 ? -1 : (ms >= 9e15 ? INT64_MAX : now_ms() + (int64_t)ms);
  for (;;) {
    halt_if_requested();
    int slice = kSliceMs;
    if (deadline >= 0) {
      int64_t left = deadline - now_ms();
      if (left < 0) left = 0;
      if (left < slice) slice = (int)left;
    }
    if (poll_ports(ports, ready, slice)) return true;
    if (deadline >= 0 && now_ms() >= deadline) return false;
    if (windows_open()) event_pump->pump_for(0);
  }
}

static void call_awake(Value* port) {
  Value* awake = object_field(port, sym::awake);
  if (!awake || !is_callable(awake->type)) return;
  Value fn = *awake, arg = *port, ignored;
  call_value(&ignored, &fn, &arg, 1);
}

static void wait_block(Value* out, const Value* block, bool all) {
  Value reduced;
  reduce_series(&reduced, block->u.ser, block->index < 0 ? 0 : block->index);
  if (throw_kind != TK_NONE || reduced.type != T_BLOCK) return;
  Series* s = reduced.u.ser;
  gvec<Value> ports;
  double timeout_ms = 0;
  bool has_timeout = false;
  for (int32_t i = 0; i < s->length; i++) {
    const Value* v = series_at(s, i);
    double ms;
    if (port_record(v)) ports.push_back(*v);
    else if (value_duration_ms(v, &ms)) timeout_ms += ms, has_timeout = true;
  }
  if (ports.empty()) {
    if (has_timeout) sleep_ms(timeout_ms);
    else if (s->length == 0 && windows_open() && !(event_pump->wait_popup && event_pump->wait_popup()))
      event_pump->pump_for(-1);
    return;
  }
  std::vector<char> ready(ports.size(), 0);
  if (!wait_ports(ports, ready, has_timeout ? (timeout_ms < 0 ? 0 : timeout_ms) : -1)) return;
  for (size_t i = 0; i < ports.size(); i++)
    if (ready[i]) call_awake(&ports[i]);
  if (all) init_block(out);
  for (size_t i = 0; i < ports.size(); i++) {
    if (!ready[i]) continue;
    if (!all) {
      *out = ports[i];
      return;
    }
    series_append_value(out->u.ser, &ports[i]);
  }
}

void wait_value(Value* out, const Value* target, bool all) {
  init_none(out);
  double ms;
  if (value_duration_ms(target, &ms)) {
    sleep_ms(ms);
  } else if (target->type == T_NONE || target->type == T_UNSET) {
    if (windows_open()) event_pump->pump_for(0);
  } else if (port_record(target)) {
    gvec<Value> ports;
    ports.push_back(*target);
    std::vector<char> ready(1, 0);
    wait_ports(ports, ready, -1);
    Value port = *target;
    call_awake(&port);
    *out = port;
  } else if (is_sound_port(target)) {
    const Value* state = object_field(target, sym::state);
    if (state && value_duration_ms(state, &ms)) sleep_ms(ms / 1000.0);
  } else if (target->type == T_BLOCK && target->u.ser) {
    wait_block(out, target, all);
  }
}

}  // namespace zorva
