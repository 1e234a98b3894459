// checksum: one native in front of several algorithms. The refinements are
// checked in a fixed order of precedence: /key (HMAC), /method (a digest
// by name), /secure (SHA-1), /tcp (Internet checksum), /hash (table hash);
// without any of them the 24-bit CRC. The algorithms live in digest.cpp.
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/function.h"
#include "natives/byte_view.h"
#include "natives/digest.h"

namespace zorva {

static void binary_result(Value* result, const uint8_t* p, size_t n) { init_binary(result, p, n); }

ZNATIVE(checksum) {
  const Value* data = &args[0];
  if (!is_byte_series(data->type)) raise_expect_arg("checksum", "data", "any-string!");
  ByteView in = bytes_from_position(data);

  bool with_key, with_method, secure = args.ref(REF(secure));
  bool tcp = args.ref(REF(tcp)), with_hash;
  const Value* key = args.ref_arg(REF(key));
  const Value* method = args.ref_arg(REF(method));
  const Value* size = args.ref_arg(REF(hash));
  with_key = args.ref(REF(key));
  with_method = args.ref(REF(method));
  with_hash = args.ref(REF(hash));

  if (with_key && !is_byte_series(key->type)) raise_expect_arg("checksum", "key-value", "any-string!");

  DigestKind kind = DIGEST_SHA1;
  if (with_method) {
    if (method->type != T_WORD && method->type != T_LIT_WORD) raise_expect_arg("checksum", "word", "word!");
    if (name_is(method->u.sym, sym::md5)) kind = DIGEST_MD5;
    else if (!name_is(method->u.sym, sym::sha1)) raise_error("invalid-arg", method->u.sym->text);
  }

  uint8_t out[DIGEST_MAX];
  if (with_key) {
    // /secure overrides an MD5 method: the keyed digest is then SHA-1.
    if (secure) kind = DIGEST_SHA1;
    ByteView k = bytes_from_position(key);
    hmac(kind, k.p, k.n, in.p, in.n, out);
    binary_result(result, out, digest_size(kind));
    return;
  }
  if (with_method || secure) {
    digest(kind, in.p, in.n, out);
    binary_result(result, out, digest_size(kind));
    return;
  }
  if (tcp) {
    init_integer(result, internet_checksum(in.p, in.n));
    return;
  }
  if (with_hash) {
    if (size->type != T_INTEGER) raise_expect_arg("checksum", "size", "integer!");
    int64_t n = size->u.i;
    init_integer(result, n <= 1 ? 0 : (int64_t)(table_hash(in.p, in.n) % (uint64_t)n));
    return;
  }
  init_integer(result, crc24(in.p, in.n));
}

}  // namespace zorva
