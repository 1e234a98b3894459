// Evaluator internals that scripts cannot reach well: the value stack and the
// running-native state after errors unwind, the hooks of the foreign
// interface, error! values of "expect-arg", and the diagnostics switched on by
// environment variables (read once per process, so checked in a child).
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <vector>
#include "core/gc.h"
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/eval.h"
#include "eval/function.h"
#include "text/scan.h"

using namespace zorva;

namespace {

// A small root context: the table's natives with the argument lists the
// tests need, and two operators.
class Eval : public ::testing::Test {
 protected:
  static Context* root;

  static void define(const char* name, const char* spec) {
    Value v;
    init_native(&v, make_native_record(name, spec));
    ctx_set(root_context, intern(name), &v);
  }

  static void define_op(const char* op, const char* name) {
    Value* target = ctx_find_value(root_context, intern(name));
    FuncRec* copy = copy_func_record(target->u.fn, intern(op));
    copy->infix = 1;
    Value v;
    init_native(&v, copy);
    ctx_set(root_context, intern(op), &v);
  }

  void SetUp() override {
    if (!root) {
      root = ctx_make(nullptr);
      root_context = current_context = root;
      define("add", "value1 value2");
      define("divide", "value1 value2");
      define("func", "spec body");
      define("try", "block");
      define("either", "condition true-block false-block");
      define("equal?", "value1 value2");
      define_op("+", "add");
      define_op("/", "divide");
      define_op("=", "equal?");
    }
    root_context = current_context = root;
  }

  Value run(const char* text) {
    Value block, out;
    load_text(&block, text);
    do_block(&out, block.u.ser, 0, root_context);
    return out;
  }
};
Context* Eval::root = nullptr;

Value* stack_top() {
  ArgFrame probe(1);
  return probe.cells;
}

}  // namespace

TEST_F(Eval, ErrorsUnwindingThroughCallsLeaveTheStateAsItWas) {
  run("deep: func [n] [either n = 0 [1 / 0] [1 + deep n + -1]]");
  Value* before = stack_top();
  Value r = run("try [deep 300]");
  EXPECT_EQ(r.type, T_ERROR);
  EXPECT_EQ(stack_top(), before);
  EXPECT_EQ(current_native, nullptr);
  EXPECT_EQ(current_context, root);
  EXPECT_EQ(eval_depth, 0);
  EXPECT_EQ(throw_kind, TK_NONE);
  // The interpreter goes on normally afterwards.
  r = run("deep: func [n] [either n = 0 [0] [1 + deep n + -1]] deep 300");
  ASSERT_EQ(r.type, T_INTEGER);
  EXPECT_EQ(r.u.i, 300);
}

// The place of evaluation (context, block, position, running native) is put
// back as one unit: by every block an error unwinds through, and by the trap
// the error reaches, whatever the code inside changed on the way.
TEST_F(Eval, AnErrorLeavesThePlaceOfEvaluationAsItWasAtTheTrap) {
  Value outer;
  load_text(&outer, "outer block");
  eval_series = outer.u.ser;
  eval_pos = 1;
  const EvalPlace before = interp.at;
  const int traps = trap_depth;
  {
    ErrorTrap trap;
    try {
      Value inner, out;
      load_text(&inner, "1 / 0");
      do_block(&out, inner.u.ser, 0, ctx_make(root));
      FAIL() << "no error";
    } catch (ScriptError&) {
      EXPECT_EQ(eval_series, before.series);  // the block's own restore
      EXPECT_EQ(eval_pos, before.pos);
      EXPECT_EQ(current_context, before.context);
    }
    try {
      current_context = ctx_make(root);
      eval_series = nullptr;
      eval_pos = 7;
      current_native = ctx_find_value(root, intern("add"))->u.fn;
      raise_error("some-id");
    } catch (ScriptError&) {
      trap.restore();
      EXPECT_EQ(current_context, before.context);
      EXPECT_EQ(eval_series, before.series);
      EXPECT_EQ(eval_pos, before.pos);
      EXPECT_EQ(current_native, before.native);
    }
  }
  EXPECT_EQ(trap_depth, traps);
  eval_series = nullptr;
  eval_pos = 0;
}

TEST_F(Eval, ArgumentFramesDoNotMoveWhileTheStackGrows) {
  ArgFrame outer(4);
  init_integer(&outer.cells[3], 42);
  {
    // Enough frames to need further chunks of the stack.
    std::vector<std::unique_ptr<ArgFrame>> frames;
    for (int i = 0; i < 200; i++) frames.push_back(std::make_unique<ArgFrame>(1000));
    for (auto& f : frames) EXPECT_EQ(f->cells[999].type, T_NONE);
    while (!frames.empty()) frames.pop_back();  // released newest first
  }
  EXPECT_EQ(outer.cells[3].u.i, 42);
}

TEST_F(Eval, ExpectArgErrorsCarryTheirDatatypes) {
  Value err;
  {
    ErrorTrap trap;
    try {
      raise_expect_arg("checksum", "data", "any-string! series! nosuch! integer!");
    } catch (ScriptError&) { make_error_value(&err, nullptr); }
  }
  ASSERT_EQ(err.type, T_ERROR);
  const ErrorRec* e = err.u.err;
  EXPECT_EQ(e->code, 303);
  EXPECT_STREQ(e->id, "expect-arg");
  EXPECT_EQ(e->kind[0], 4u);
  EXPECT_STREQ(e->arg[0], "checksum");
  EXPECT_EQ(e->kind[2], 3u);
  EXPECT_EQ(error_state.expected, nullptr);  // consumed by the error value

  // disarm turns the names into datatypes, leaving unknown ones out.
  Value obj;
  NativeArgs disarm_args{&err, 1, nullptr};
  native_disarm::run(&obj, disarm_args);
  ASSERT_EQ(obj.type, T_OBJECT);
  Value* arg3 = ctx_find_value(obj.u.obj, intern("arg3"));
  ASSERT_EQ(arg3->type, T_BLOCK);
  Series* types = arg3->u.ser;
  ASSERT_EQ(types->length, 3);
  EXPECT_EQ(series_at(types, 0)->u.dtype, (uint32_t)T_STRING);
  EXPECT_EQ(series_at(types, 1)->u.dtype, (uint32_t)T_BLOCK);
  EXPECT_EQ(series_at(types, 2)->u.dtype, (uint32_t)T_INTEGER);
}

// The foreign interface plugs in through hooks: routines and struct fields.
static Value last_routine_arg;
static void fake_routine(Value* out, FuncRec*, Value* args, int count) {
  last_routine_arg = count > 0 ? args[0] : Value{};
  init_integer(out, 99);
}
static bool fake_get(Value* out, const Value*, const Spelling* field) {
  init_word(out, T_WORD, const_cast<Spelling*>(field));
  return true;
}
static Value last_stored;
static bool fake_set(Value*, const Spelling*, const Value* v) {
  last_stored = *v;
  return true;
}

TEST_F(Eval, RoutinesAndStructFieldsGoThroughTheirHooks) {
  FuncRec* r = make_native_record("my-routine", "a");
  r->is_routine = 1;
  Value rv;
  init_native(&rv, r);
  rv.type = T_ROUTINE;
  ctx_set(root_context, intern("my-routine"), &rv);

  routine_caller = nullptr;
  Value out = run("try [my-routine 1]");
  EXPECT_EQ(out.type, T_ERROR);

  routine_caller = fake_routine;
  out = run("my-routine 7");
  EXPECT_EQ(out.u.i, 99);
  EXPECT_EQ(last_routine_arg.u.i, 7);
  routine_caller = nullptr;

  Value st;
  init_none(&st);
  st.type = T_STRUCT;
  ctx_set(root_context, intern("st"), &st);
  struct_path_get = fake_get;
  struct_path_set = fake_set;
  out = run("st/field");
  ASSERT_EQ(out.type, T_WORD);
  EXPECT_STREQ(out.u.sym->text, "field");
  run("st/field: 5");
  EXPECT_EQ(last_stored.u.i, 5);
  struct_path_get = nullptr;
  struct_path_set = nullptr;
  out = run("st/field");
  EXPECT_EQ(out.type, T_NONE);
}

// Environment switches are read once per process: each is checked in a child
// that runs only that test.
class EvalEnv : public Eval {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Eval::SetUp();
  }
};

TEST_F(EvalEnv, UntrappedErrorEndsTheProcessWithCode1) {
  EXPECT_EXIT(raise_error("some-id", "one", nullptr), ::testing::ExitedWithCode(1), "\\*\\* Script error: some-id one");
}

TEST_F(EvalEnv, TraceListsTheExpressionNearAnError) {
  EXPECT_EXIT(
      {
        setenv("Z2_TRACE", "1", 1);
        run("x: 5 1 / 0");
      },
      ::testing::ExitedWithCode(1), "\\*\\* error 'divide-by-zero  ' near: x: 5 1 / 0\n");
}

TEST_F(EvalEnv, SetTraceNamesThreeWords) {
  EXPECT_EXIT(
      {
        setenv("Z2_SETTRACE", "1", 1);
        run("other: 1 track: 2");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "^SET track wc=.* Current=.* Root=.*\n$");
}

TEST_F(EvalEnv, LoopLimitIsReadAsADecimalPrefix) {
  EXPECT_EXIT(
      {
        setenv("Z2_LOOP_LIMIT", "12abc", 1);
        exit(loop_limit() == 12 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("Z2_LOOP_LIMIT", "none", 1);
        exit(loop_limit() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
