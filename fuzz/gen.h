// Source text generated from fuzz input: the input bytes are choices, not
// text, so nearly every input becomes a well-formed program and the fuzzer's
// mutations move between programs rather than between syntax errors. The
// text goes through the scanner like any script, and FUZZ_VERBOSE prints it,
// so a finding can be replayed at the console.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

// Gen turns the provider's bytes into source text. Each choice consumes bytes through pick, and
// the text builds up in out, which the targets hand to run_source once the bytes are spent or out
// passes their size cap.
class Gen {
 public:
  // Only a reference is kept, so the provider must outlive the Gen; no bytes are read here.
  explicit Gen(FuzzedDataProvider& p) : p_(p) {}

  // Targets loop on this. Once the bytes are spent, ConsumeIntegralInRange returns the range
  // minimum, so every pick then yields 0 and generation still closes its brackets.
  bool more() { return p_.remaining_bytes() > 0; }
  // For n of 0 or 1, no byte is read and the answer is 0, so a one-entry list costs nothing.
  // Example: pick(4) yields 0..3.
  int pick(int n) { return n <= 1 ? 0 : p_.ConsumeIntegralInRange<int>(0, n - 1); }
  template <size_t N>
  const char* one_of(const char* const (&list)[N]) {
    // N comes from the array's type, so each table's length follows its initializer with no count
    // to keep in step.
    return list[pick((int)N)];
  }
  // The same choice for lists built at run time, such as the function names gathered at start-up.
  const std::string& one_of(const std::vector<std::string>& list) { return list[pick((int)list.size())]; }

  void put(const std::string& s) {
    // Tokens are separated by one space, except right after an opening bracket or paren. Callers
    // append closing brackets to out directly, so "[" then put("a") then put("b") gives "[a b".
    if (!out.empty() && out.back() != '[' && out.back() != '(') out += ' ';
    out += s;
  }

  // An integer with a bias toward the values where arithmetic and sizes break.
  std::string integer() {
    // clang-format off
    static const char* const edges[] = {"0", "1", "-1", "2", "3", "7", "10", "255", "256", "-256", "65536",
                                        "2147483647", "2147483648", "-2147483649", "4294967296",
                                        "9223372036854775807", "-9223372036854775808", "1000000000",
                                        "10000000000000", "100000000", "-100"};
    // clang-format on
    if (pick(3) == 0) return std::to_string(p_.ConsumeIntegral<int64_t>());
    // Reached when the first pick was not 0: half of these give a small value from -5 to 14
    // (pick(20) yields 0..19), the rest one of the edges.
    if (pick(2) == 0) return std::to_string(pick(20) - 5);
    return one_of(edges);
  }

  std::string decimal() {
    // Only fixed spellings, never random doubles. Among them, 1e400 lies beyond the double range
    // and 4.9e-324 is the smallest subnormal, so the scanner's conversion limits are met.
    static const char* const edges[] = {"0.0",    "-0.0",      "1.5",   "0.1", "1e308", "-1e308",
                                        "1e-308", "4.9e-324",  "1e400", "2.5", "-3.75", "9.22337203685478e18",
                                        "1e15",   "123456.789"};
    return one_of(edges);
  }

  std::string string_literal(const char* alphabet = "ab c,-/:^\"{}()[]0123\n\t") {
    // The literal holds 0 to 11 chosen characters. Escapes can make it longer, but it always ends
    // with the closing quote.
    int n = pick(12);
    std::string s = "\"";
    // k counts the characters before the terminating NUL, so pick spans every character of the
    // alphabet.
    size_t k = strlen(alphabet);
    for (int i = 0; i < n; i++) {
      char c = alphabet[pick((int)k)];
      // A quote or caret gets a caret in front so it stands for itself: a chosen " becomes ^" and
      // ^ becomes ^^.
      if (c == '"' || c == '^') s += '^';
      // Newline and tab are written as ^/ and ^-, never as raw control characters. The continue
      // skips the plain append below, so the character is not written twice.
      if (c == '\n') {
        s += "^/";
        continue;
      }
      if (c == '\t') {
        s += "^-";
        continue;
      }
      s += c;
    }
    return s + "\"";
  }

  // Literals of every other datatype the scanner knows.
  std::string other_literal() {
    // Each spelling goes to the scanner exactly as written, so no escaping is applied. They
    // include extremes such as a ten-part tuple, 31-Dec-9999, 1-Jan-0000, 100000:00 and a bare #
    // or %.
    static const char* const forms[] = {"#\"a\"",
                                        "#\"^@\"",
                                        "#\"Z\"",
                                        "2x3",
                                        "-1x0",
                                        "0x0",
                                        "1000000x1000000",
                                        "1.2.3",
                                        "255.255.255.0",
                                        "1.2.3.4.5.6.7.8.9.10",
                                        "1:30",
                                        "-0:30",
                                        "23:59:59.5",
                                        "100000:00",
                                        "1-Jan-2000",
                                        "29-Feb-2024/10:30+2:00",
                                        "31-Dec-9999",
                                        "1-Jan-0000",
                                        "$1.50",
                                        "$-0.01",
                                        "$999999999999",
                                        "#{}",
                                        "#{00FF10}",
                                        "64#{SGVsbG8=}",
                                        "#abc",
                                        "#",
                                        "a@b.c",
                                        "http://example.com/x",
                                        "<a>",
                                        "<tag x=\"1\">",
                                        "%a.txt",
                                        "%",
                                        "none",
                                        "true",
                                        "false",
                                        "#[none]",
                                        "#[unset]",
                                        "#[true]",
                                        "integer!",
                                        "string!",
                                        "block!",
                                        "word!",
                                        "none!",
                                        "char!",
                                        "decimal!",
                                        "object!",
                                        "function!",
                                        "binary!",
                                        "paren!",
                                        "path!",
                                        "date!",
                                        "time!",
                                        "money!",
                                        "tuple!",
                                        "pair!",
                                        "logic!",
                                        "bitset!",
                                        "datatype!",
                                        "error!",
                                        "image!",
                                        "file!",
                                        "url!",
                                        "issue!",
                                        "tag!",
                                        "email!",
                                        "set-word!",
                                        "lit-word!",
                                        "refinement!",
                                        "native!",
                                        "unset!",
                                        "port!",
                                        "0.0.0",
                                        "{}",
                                        "{a{b}c}",
                                        "\"\""};
    return one_of(forms);
  }

  // Gives targets raw access to the byte stream. Bytes taken here are no longer seen by pick, so
  // mixing the two changes later choices.
  FuzzedDataProvider& provider() { return p_; }
  std::string out;

 private:
  // A reference, not a copy, so consumption through Gen and through provider() draws on one
  // stream.
  FuzzedDataProvider& p_;
};

}  // namespace fuzz
