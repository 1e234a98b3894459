// type? and the type predicates. Each predicate is one line of a table below:
// a name and the test on the argument's type code. A port is an object whose
// `__port` field holds true (is_port_object); type? reports it as port!.
#include "core/context.h"
#include "core/spelling.h"
#include "eval/control.h"
#include "eval/function.h"

namespace zorva {

// Port objects are checked before the raw type code, so an object whose `__port` field holds true
// reports port! rather than object!.
ZNATIVE(type_q) {
  const Value* v = &args[0];
  init_datatype(result, is_port_object(v) ? (uint32_t)T_PORT : (uint32_t)v->type);
}

// Each use defines one native that tests only the argument's type. `(void)t` keeps tests that
// never use t, such as port?, event? and script?, free of unused-variable warnings.
#define TYPE_TEST(ident, name, test) \
  ZNATIVE(ident) { \
    const Value* v = &args[0]; \
    const int t = v->type; \
    (void)t; \
    init_logic(result, (test)); \
  }

// Some tests cover several codes: function? accepts natives too, and op? also needs an infix
// native. hash?, list? and block? all answer for the same block code. event? and input? always
// give false, and script? always gives true.
TYPE_TEST(none_q, "none?", t == T_NONE)
TYPE_TEST(unset_q, "unset?", t == T_UNSET)
TYPE_TEST(logic_q, "logic?", t == T_LOGIC)
TYPE_TEST(integer_q, "integer?", t == T_INTEGER)
TYPE_TEST(decimal_q, "decimal?", t == T_DECIMAL)
TYPE_TEST(char_q, "char?", t == T_CHAR)
TYPE_TEST(tuple_q, "tuple?", t == T_TUPLE)
TYPE_TEST(pair_q, "pair?", t == T_PAIR)
TYPE_TEST(string_q, "string?", t == T_STRING)
TYPE_TEST(binary_q, "binary?", t == T_BINARY)
TYPE_TEST(block_q, "block?", t == T_BLOCK)
TYPE_TEST(word_q, "word?", t == T_WORD)
TYPE_TEST(set_word_q, "set-word?", t == T_SET_WORD)
TYPE_TEST(get_word_q, "get-word?", t == T_GET_WORD)
TYPE_TEST(lit_word_q, "lit-word?", t == T_LIT_WORD)
TYPE_TEST(refinement_q, "refinement?", t == T_REFINEMENT)
TYPE_TEST(paren_q, "paren?", t == T_PAREN)
TYPE_TEST(path_q, "path?", t == T_PATH)
TYPE_TEST(file_q, "file?", t == T_FILE)
TYPE_TEST(url_q, "url?", t == T_URL)
TYPE_TEST(email_q, "email?", t == T_EMAIL)
TYPE_TEST(issue_q, "issue?", t == T_ISSUE)
TYPE_TEST(tag_q, "tag?", t == T_TAG)
TYPE_TEST(object_q, "object?", t == T_OBJECT)
TYPE_TEST(native_q, "native?", t == T_NATIVE)
TYPE_TEST(datatype_q, "datatype?", t == T_DATATYPE)
TYPE_TEST(error_q, "error?", t == T_ERROR)
TYPE_TEST(time_q, "time?", t == T_TIME)
TYPE_TEST(date_q, "date?", t == T_DATE)
TYPE_TEST(money_q, "money?", t == T_MONEY)
TYPE_TEST(image_q, "image?", t == T_IMAGE)
TYPE_TEST(vector_q, "vector?", t == T_VECTOR)
TYPE_TEST(bitset_q, "bitset?", t == T_BITSET)
TYPE_TEST(set_path_q, "set-path?", t == T_SET_PATH)
TYPE_TEST(get_path_q, "get-path?", t == T_GET_PATH)
TYPE_TEST(lit_path_q, "lit-path?", t == T_LIT_PATH)

TYPE_TEST(function_q, "function?", t == T_FUNCTION || t == T_NATIVE)
TYPE_TEST(op_q, "op?", t == T_NATIVE && v->u.fn && v->u.fn->infix)
TYPE_TEST(number_q, "number?", t == T_INTEGER || t == T_DECIMAL)
TYPE_TEST(any_string_q, "any-string?", is_string_type(t))
TYPE_TEST(any_block_q, "any-block?", t == T_BLOCK || t == T_PAREN)
TYPE_TEST(any_function_q, "any-function?", is_callable(t))
TYPE_TEST(any_word_q, "any-word?", is_word_type(t))
TYPE_TEST(any_path_q, "any-path?", is_path_type(t))
TYPE_TEST(series_q, "series?", is_series_type(t))
TYPE_TEST(hash_q, "hash?", t == T_BLOCK)
TYPE_TEST(list_q, "list?", t == T_BLOCK)
TYPE_TEST(symbol_q, "symbol?", t == T_WORD)
TYPE_TEST(port_q, "port?", is_port_object(v))
TYPE_TEST(event_q, "event?", false)
TYPE_TEST(script_q, "script?", true)
TYPE_TEST(input_q, "input?", false)

}  // namespace zorva
