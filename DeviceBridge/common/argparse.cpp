/*
 * Turns a list of command-line arguments into named values and prints usage, help and error text
 * in the manner of Python's argparse. Options are registered first; parsing then sorts the
 * arguments into options and plain arguments, takes the options from left to right, and finally
 * checks for missing required options and leftovers. Printed text is measured and wrapped as code
 * points, so a multi-byte character counts as one column and bytes that are not UTF-8 survive the
 * round trip. Help and errors leave by throwing Interruption, with 0 and 2, so callers get a
 * Namespace back when neither happened. Parsing doesn't change the parser; its results live in a
 * Namespace local to the call.
 */
#include "DeviceBridge/common/argparse.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>

#include "DeviceBridge/common/errors.h"

namespace tessaloom::common::argparse {

namespace {

// ---------------------------------------------------------------------------------------
// Characters. Text is handled as code points; a byte that is not part of a valid UTF-8
// sequence becomes the lone surrogate U+DC00 + byte, as the interpreter's file-system
// decoding does, and turns back into that byte on output.

bool is_surrogate_escape(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Tries a two-, three- or four-byte sequence at each position. When none fits, one byte is
// consumed and decoding resumes at the next, so a broken sequence doesn't swallow what follows: E2
// 82 41 gives U+DCE2, U+DC82 and 'A'.
std::u32string decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text is
  // rejected without reading past it.
  auto cont = [&](size_t k) { return k < n && (s[k] & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = 0;
    // Lead bytes start at C2 because C0 and C1 could only spell values below 0x80 in an overlong
    // form. For C3 A9 the result is (3 << 6) | 0x29 = 0xE9.
    if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
      len = 2;
      cp = (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
    } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
      const unsigned char b1 = s[i + 1];
      // After E0, a second byte below A0 would be an overlong form. After ED, one above 9F would
      // give a surrogate, which must stay free to stand for an escaped byte.
      const bool ok = (b == 0xE0) ? b1 >= 0xA0 : (b == 0xED) ? b1 <= 0x9F : true;
      if (ok) {
        len = 3;
        cp = (char32_t(b & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (s[i + 2] & 0x3F);
      }
    } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const unsigned char b1 = s[i + 1];
      // After F0, a second byte below 90 would encode a value under 0x10000. After F4, one above
      // 8F would pass U+10FFFF.
      const bool ok = (b == 0xF0) ? b1 >= 0x90 : (b == 0xF4) ? b1 <= 0x8F : true;
      if (ok) {
        len = 4;
        cp = (char32_t(b & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(s[i + 2] & 0x3F) << 6) |
             (s[i + 3] & 0x3F);
      }
    }
    if (len == 0) {
      // ASCII was handled above, so b is at least 0x80 and the result lands in DC80 to DCFF, the
      // range is_surrogate_escape tests.
      out.push_back(0xDC00 + b);
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The inverse of decode: encoding a decoded string gives back the same bytes, since decode accepts
// just the shortest forms that append_utf8 writes and turns each other byte into an escape undone
// here.
std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (is_surrogate_escape(c)) {
      out.push_back(static_cast<char>(c - 0xDC00));
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

// Counts code points, not bytes; a character that a terminal draws two columns wide still counts
// as one.
size_t length(std::string_view bytes) { return decode(bytes).size(); }

// str.isspace().
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Narrower than is_space: a no-break space is not in this set, so collapse_ascii_space leaves it
// alone.
bool is_ascii_space(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The regular-expression word class: letters, digits and the underscore. Outside
// Latin-1 every character that is not white space or an escaped byte counts as a letter.
bool is_word(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '_';
  }
  if (c < 0x100) {
    // The Latin-1 members are the ordinal signs, superscript digits, micro sign, fractions, and
    // the letters from 0xC0 on without the multiplication and division signs.
    return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA || (c >= 0xBC && c <= 0xBE) ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  }
  return !is_space(c) && !(c >= 0xD800 && c <= 0xDFFF);
}

// Declared ahead of the digit table further down because is_letter needs the digit test.
int decimal_value(char32_t c);
bool is_decimal(char32_t c);

// The word class without decimal digits, so an underscore counts as a letter when hyphens are
// judged.
bool is_letter(char32_t c) { return is_word(c) && !is_decimal(c); }

bool is_word_punct(char32_t c) {
  return is_word(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' || c == '?';
}

// The text wrapper's own white space.
bool is_wrap_space(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Characters repr() writes as they are.
bool is_printable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c <= 0xA0 || c == 0xAD) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;  // escaped bytes and other surrogates
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
  if (c >= 0xF0000) return false;                // private use planes
  if (c == 0xFFFE || c == 0xFFFF) return false;
  if (c != 0x20 && is_space(c)) return false;
  // Formatting characters.
  if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E ||
      (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
      (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xE0001 ||
      (c >= 0xE0020 && c <= 0xE007F)) {
    return false;
  }
  return true;
}

// Turns each run of ASCII white space into one space, also at the ends of the text, so callers
// strip afterwards to lose those. A description's own line breaks therefore don't affect its
// layout.
std::u32string collapse_ascii_space(std::u32string_view text) {
  std::u32string out;
  bool in_space = false;
  for (char32_t c : text) {
    if (is_ascii_space(c)) {
      if (!in_space) out.push_back(' ');
      in_space = true;
    } else {
      out.push_back(c);
      in_space = false;
    }
  }
  return out;
}

std::u32string strip(std::u32string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return std::u32string(text.substr(b, e - b));
}

// ---------------------------------------------------------------------------------------
// The text wrapper.

bool dash_run_then_word(const std::u32string& t, size_t k) {
  // Needs two or more dashes with a word character right after them. A single hyphen or a run at
  // the end of the text gives false.
  size_t q = k;
  while (q < t.size() && t[q] == '-') ++q;
  return q - k >= 2 && q < t.size() && is_word(t[q]);
}

// Splits into words, hyphenated word pieces, dash runs and white-space runs.
std::vector<std::u32string> split_chunks(const std::u32string& t) {
  // Every pass takes a non-empty piece from the front, so joining the chunks gives the text back.
  // "well-known  a--b" becomes "well-", "known", two spaces, "a", "--" and "b".
  std::vector<std::u32string> chunks;
  const size_t n = t.size();
  size_t p = 0;
  while (p < n) {
    if (is_wrap_space(t[p])) {
      size_t q = p;
      while (q < n && is_wrap_space(t[q])) ++q;
      chunks.push_back(t.substr(p, q - p));
      p = q;
      continue;
    }
    // A dash run between words.
    if (p > 0 && is_word_punct(t[p - 1]) && dash_run_then_word(t, p)) {
      size_t q = p;
      while (q < n && t[q] == '-') ++q;
      chunks.push_back(t.substr(p, q - p));
      p = q;
      continue;
    }
    // The shortest word piece: up to a hyphen that joins letters, the end of the word, or
    // a dash run.
    size_t end = n;
    for (size_t k = p + 1; k <= n; ++k) {
      if (k < n && t[k] == '-') {
        // A hyphen is a break point if two letters, or letter-hyphen-letter, stand on both sides.
        // So "e-mail" and "utf-8" stay whole, while "x-y-zz" can break after its second hyphen.
        // The look-back reads the full text, so characters before p count too.
        const bool before = (k >= 2 && is_letter(t[k - 2]) && is_letter(t[k - 1])) ||
                            (k >= 3 && is_letter(t[k - 3]) && t[k - 2] == '-' && is_letter(t[k - 1]));
        const bool after =
            k + 1 < n && is_letter(t[k + 1]) &&
            ((k + 2 < n && is_letter(t[k + 2])) || (k + 3 < n && t[k + 2] == '-' && is_letter(t[k + 3])));
        if (before && after) {
          end = k + 1;
          break;
        }
      }
      if (k == n || is_wrap_space(t[k])) {
        end = k;
        break;
      }
      // Ends the word just before the dash run; the next outer pass then takes the run as a chunk
      // of its own through the branch above.
      if (is_word_punct(t[k - 1]) && t[k] == '-' && dash_run_then_word(t, k)) {
        end = k;
        break;
      }
    }
    chunks.push_back(t.substr(p, end - p));
    p = end;
  }
  return chunks;
}

bool blank(const std::u32string& chunk) { return strip(chunk).empty(); }

// Fills lines greedily. At width 5, "ab cd efg" puts "ab", a space and "cd" on the first line; the
// next space would make 6, so it moves on, is dropped at the start of the second line, and "efg"
// follows.
std::vector<std::u32string> wrap(const std::u32string& text, int width_value) {
  std::vector<std::u32string> chunks = split_chunks(text);
  // Reversed so that the next chunk sits at the back, where it can be popped or shortened cheaply.
  std::reverse(chunks.begin(), chunks.end());
  std::vector<std::u32string> lines;
  const long width = width_value;
  while (!chunks.empty()) {
    std::vector<std::u32string> line;
    long cur = 0;
    // White space at the start of a line is dropped except on the first line. This may empty the
    // list, which the loops below allow for.
    if (blank(chunks.back()) && !lines.empty()) chunks.pop_back();
    while (!chunks.empty()) {
      const long l = static_cast<long>(chunks.back().size());
      if (cur + l > width) break;
      line.push_back(chunks.back());
      chunks.pop_back();
      cur += l;
    }
    if (!chunks.empty() && static_cast<long>(chunks.back().size()) > width) {
      // A word longer than a line: break it, after its last fitting hyphen if any.
      const long space_left = width < 1 ? 1 : width - cur;
      std::u32string& chunk = chunks.back();
      size_t end = static_cast<size_t>(space_left);
      if (static_cast<long>(chunk.size()) > space_left) {
        const size_t limit = static_cast<size_t>(space_left);
        size_t hyphen = std::u32string::npos;
        // Searches backwards from the last position that fits. With 6 columns left, "ab12-3456789"
        // has its hyphen at index 4, so "ab12-" stays here and "3456789" goes on. split_chunks had
        // not cut there because digits surround the hyphen.
        for (size_t i = std::min(limit, chunk.size()); i-- > 0;) {
          if (chunk[i] == '-') {
            hyphen = i;
            break;
          }
        }
        // Something other than a dash must precede the hyphen, or the line would end in a bare run
        // of dashes; without such a hyphen the word is cut at the last column that fits.
        if (hyphen != std::u32string::npos && hyphen > 0 &&
            std::any_of(chunk.begin(), chunk.begin() + static_cast<long>(hyphen),
                        [](char32_t c) { return c != '-'; })) {
          end = hyphen + 1;
        }
      }
      end = std::min(end, chunk.size());
      line.push_back(chunk.substr(0, end));
      chunk = chunk.substr(end);
      cur = 0;
      for (const auto& piece : line) cur += static_cast<long>(piece.size());
    }
    // Dropping trailing white space can leave the line empty, and then no line is added. Blank
    // text thus yields no lines at all.
    if (!line.empty() && blank(line.back())) line.pop_back();
    if (!line.empty()) {
      std::u32string joined;
      for (const auto& piece : line) joined += piece;
      lines.push_back(std::move(joined));
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------------------
// Terminal width.

// int() of a string: surrounding white space, a sign, digits with single underscores.
std::optional<long long> parse_python_int(std::string_view text) {
  std::u32string t = strip(decode(text));
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  // Empty text and a lone sign are not numbers.
  if (i >= t.size()) return std::nullopt;
  long long value = 0;
  // An underscore must follow a digit and be followed by one: "1_0" gives 10, while "_1", "1__0"
  // and "1_" give no value.
  bool last_digit = false;
  for (; i < t.size(); ++i) {
    if (const int digit = decimal_value(t[i]); digit >= 0) {
      // Capping after each digit keeps the next multiplication by ten far from overflow, however
      // many digits there are.
      value = std::min<long long>(value * 10 + digit, 1LL << 40);
      last_digit = true;
    } else if (t[i] == '_' && last_digit) {
      last_digit = false;
    } else {
      return std::nullopt;
    }
  }
  if (!last_digit) return std::nullopt;
  return negative ? -value : value;
}

// Asks COLUMNS first, then the terminal on standard output, then settles for 80. A COLUMNS value
// that is malformed, zero or negative counts as unset.
int terminal_columns() {
  long long columns = 0;
  if (const char* env = std::getenv("COLUMNS")) {
    columns = parse_python_int(env).value_or(0);
  }
  if (columns <= 0) {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
      columns = size.ws_col;
    } else {
      columns = 80;
    }
  }
  // parse_python_int can return up to 2^40, so the cap is what makes the cast to int keep its
  // value.
  return static_cast<int>(std::min<long long>(columns, 1 << 20));
}

const char* const kHelpText = "show this help message and exit";

// The value of a decimal digit of any script (the regular-expression digit class), or
// -1 for any other character.
int decimal_value(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x30, 0x39},       {0x660, 0x669},     {0x6F0, 0x6F9},     {0x7C0, 0x7C9},     {0x966, 0x96F},
      {0x9E6, 0x9EF},     {0xA66, 0xA6F},     {0xAE6, 0xAEF},     {0xB66, 0xB6F},     {0xBE6, 0xBEF},
      {0xC66, 0xC6F},     {0xCE6, 0xCEF},     {0xD66, 0xD6F},     {0xDE6, 0xDEF},     {0xE50, 0xE59},
      {0xED0, 0xED9},     {0xF20, 0xF29},     {0x1040, 0x1049},   {0x1090, 0x1099},   {0x17E0, 0x17E9},
      {0x1810, 0x1819},   {0x1946, 0x194F},   {0x19D0, 0x19D9},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},
      {0x1B50, 0x1B59},   {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},   {0xA620, 0xA629},
      {0xA8D0, 0xA8D9},   {0xA900, 0xA909},   {0xA9D0, 0xA9D9},   {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},
      {0xABF0, 0xABF9},   {0xFF10, 0xFF19},   {0x104A0, 0x104A9}, {0x10D30, 0x10D39}, {0x11066, 0x1106F},
      {0x110F0, 0x110F9}, {0x11136, 0x1113F}, {0x111D0, 0x111D9}, {0x112F0, 0x112F9}, {0x11450, 0x11459},
      {0x114D0, 0x114D9}, {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x11739}, {0x118E0, 0x118E9},
      {0x11950, 0x11959}, {0x11C50, 0x11C59}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9}, {0x16A60, 0x16A69},
      {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59}, {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149}, {0x1E2F0, 0x1E2F9},
      {0x1E950, 0x1E959}, {0x1FBF0, 0x1FBF9},
  };
  for (const auto& [first, last] : kRanges) {
    // The ranges are in ascending order, which lets the search stop at the first one that starts
    // beyond c. A new range must go in at its sorted place or later lookups would miss it.
    if (c < first) return -1;
    // The remainder matters for 0x1D7CE to 0x1D7FF, which holds five runs of ten digits: U+1D7D9
    // is 11 past the start, so its value is 1.
    if (c <= last) return static_cast<int>((c - first) % 10);
  }
  return -1;
}

bool is_decimal(char32_t c) { return decimal_value(c) >= 0; }

// ^-\d+$|^-\d*\.\d+$, where "$" also matches before one final line feed.
bool looks_like_negative_number(std::u32string_view s) {
  if (!s.empty() && s.back() == U'\n' && looks_like_negative_number(s.substr(0, s.size() - 1))) {
    return true;
  }
  if (s.size() < 2 || s[0] != U'-') return false;
  const std::u32string_view rest = s.substr(1);
  const size_t dot = rest.find(U'.');
  auto digits = [](std::u32string_view d) { return std::all_of(d.begin(), d.end(), is_decimal); };
  if (dot == std::u32string_view::npos) return digits(rest);
  // The part before the dot may be empty, since all_of accepts an empty range, but the part after
  // it may not: "-.5" and "-1.5" match, "-5." does not.
  return digits(rest.substr(0, dot)) && dot + 1 < rest.size() && digits(rest.substr(dot + 1));
}

// Returns the bytes of the first character and points rest at what follows. rest is a view into
// the caller's text, so that text must outlive it. A byte that is not valid UTF-8 counts as a
// character of one byte, which keeps the offset right.
std::string first_code_point(std::string_view text, std::string_view* rest) {
  const std::u32string cps = decode(text);
  if (cps.empty()) {
    *rest = text;
    return {};
  }
  std::string first = encode(cps.substr(0, 1));
  *rest = text.substr(first.size());
  return first;
}

// The interpreter's repr() of a string, for messages that quote an argument.
std::string python_repr(std::string_view bytes) {
  const std::u32string text = decode(bytes);
  const bool has_single = text.find(U'\'') != std::u32string::npos;
  const bool has_double = text.find(U'"') != std::u32string::npos;
  // Double quotes are used when the text has a single quote and no double one, so it's becomes
  // "it's". With both kinds present, single quotes enclose it and the inner single ones get a
  // backslash.
  const char32_t quote = (has_single && !has_double) ? U'"' : U'\'';
  std::string out(1, static_cast<char>(quote));
  // The longest escape is a backslash, U and eight digits, 11 bytes with the terminator.
  char buffer[16];
  for (char32_t c : text) {
    if (c == quote || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (is_printable(c)) {
      append_utf8(out, c);
    } else if (c < 0x100) {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
      out += buffer;
    } else if (c < 0x10000) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  out += static_cast<char>(quote);
  return out;
}

// What the interpreter writes to standard error for a string: bytes that are not valid
// UTF-8 become "\udcXX".
std::string backslash_escaped(std::string_view bytes) {
  std::string out;
  char buffer[16];
  for (char32_t c : decode(bytes)) {
    if (is_surrogate_escape(c)) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace

// Null when the value holds something other than text, such as a flag's boolean or an empty list.
// The pointer refers into value and lasts no longer than it.
const std::string* as_text(const Value& value) noexcept { return std::get_if<std::string>(&value); }

// parse_args makes a slot for each option except help before it reads any argument, so an option
// the user left out is still found here; the exception means the name was not defined.
const Value& Namespace::get(std::string_view dest) const {
  for (const auto& item : items_) {
    if (item.first == dest) return item.second;
  }
  throw std::out_of_range("no such destination");
}

// Finds the entry or appends a default one. Use the reference before calling slot again, since
// appending may move the entries. Options that share a destination share the slot.
Value& Namespace::slot(std::string_view dest) {
  for (auto& item : items_) {
    if (item.first == dest) return item.second;
  }
  items_.emplace_back(std::string(dest), Value{});
  return items_.back().second;
}

ArgumentParser::ArgumentParser(std::string prog, std::string description, std::optional<int> columns)
    : prog_(std::move(prog)),
      description_(std::move(description)),
      columns_(columns),
      out_(&std::cout),
      err_(&std::cerr) {
  // Descriptions are printed as they stand, with no substitution, so a placeholder would reach the
  // user unexpanded.
  if (description_.find("%(prog)") != std::string::npos) {
    throw std::invalid_argument("descriptions are literal and hold no \"%(prog)\"");
  }
  // Registered before the caller's options, so it comes first in usage and help, and a later
  // "--help" is refused as a duplicate.
  Action help;
  help.option_strings = {"-h", "--help"};
  help.dest = "help";
  help.is_help = true;
  help.help = kHelpText;
  actions_.push_back(std::move(help));
}

// The action is appended in the last step, so an option that fails a check leaves the parser
// unchanged.
void ArgumentParser::add_option(Option option) {
  // The minimum of three characters rules out a bare "--", which parse_args treats as the end of
  // the options.
  if (option.name.size() < 3 || option.name.compare(0, 2, "--") != 0 ||
      std::any_of(option.name.begin(), option.name.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    throw std::invalid_argument("an option name is a long ASCII option");
  }
  if (option.help.find('%') != std::string::npos) {
    throw std::invalid_argument("help texts are literal and hold no '%'");
  }
  // lookup returns the first match, so a second option of the same name could not be reached.
  if (lookup(option.name) != nullptr) throw std::invalid_argument("option defined twice");
  Action action;
  action.option_strings = {option.name};
  if (option.dest.empty()) {
    // The default destination is the name without its dashes, with underscores inside: "--dry-run"
    // becomes "dry_run".
    option.dest = option.name.substr(2);
    std::replace(option.dest.begin(), option.dest.end(), '-', '_');
  }
  action.dest = option.dest;
  if (option.flag && !option.choices.empty()) throw std::invalid_argument("a flag takes no choices");
  for (const std::string& choice : option.choices) {
    if (choice.empty() || std::any_of(choice.begin(), choice.end(), [](char c) {
          // Bytes from 0x80 up are refused whether char is signed or not: as negative values they
          // meet the first test, as large ones the second.
          return c <= ' ' || c >= 0x7F || c == ',' || c == '[' || c == ']' || c == '(' || c == ')';
        })) {
      throw std::invalid_argument("a choice is printable ASCII without blanks, brackets or commas");
    }
  }
  action.takes_value = !option.flag;
  action.required = option.required;
  action.help = option.help;
  action.choices = std::move(option.choices);
  actions_.push_back(std::move(action));
}

// Matches the exact spelling. The pointer goes into actions_, so adding an option may invalidate
// it; parse_args holds such pointers while the list stays unchanged.
const ArgumentParser::Action* ArgumentParser::lookup(std::string_view option_string) const {
  for (const Action& action : actions_) {
    for (const std::string& name : action.option_strings) {
      if (name == option_string) return &action;
    }
  }
  return nullptr;
}

// Keeps two columns free, so 80 gives 78. The result can be zero or less on a tiny width, which is
// why format_help applies minimums before wrapping.
int ArgumentParser::width() const { return (columns_ ? *columns_ : terminal_columns()) - 2; }

// Choices are shown as "{a,b}"; otherwise the destination is shown in capitals, so "dry_run"
// becomes "DRY_RUN". Just the ASCII letters change.
std::string ArgumentParser::metavar(const Action& action) const {
  if (!action.choices.empty()) {
    std::string listed;
    for (const std::string& choice : action.choices) {
      listed += listed.empty() ? "{" : ",";
      listed += choice;
    }
    return listed + "}";
  }
  std::string upper = action.dest;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Repeats the value's name after each spelling of an option that takes one, and joins the
// spellings with commas, as in "-h, --help".
std::string ArgumentParser::action_invocation(const Action& action) const {
  std::string out;
  for (const std::string& name : action.option_strings) {
    if (!out.empty()) out += ", ";
    out += name;
    if (action.takes_value) out += " " + metavar(action);
  }
  return out;
}

std::string ArgumentParser::usage_text(int width) const {
  const std::string prefix = "usage: ";
  std::vector<std::string> parts;
  for (const Action& action : actions_) {
    const std::string& name = action.option_strings.front();
    if (!action.takes_value) {
      parts.push_back(action.required ? name : "[" + name + "]");
    } else if (action.required) {
      // Name and value are separate parts here, so a line break may fall between them; a bracketed
      // option is a single part and stays together.
      parts.push_back(name);
      parts.push_back(metavar(action));
    } else {
      parts.push_back("[" + name + " " + metavar(action) + "]");
    }
  }
  std::string action_usage;
  for (const std::string& part : parts) {
    if (!action_usage.empty()) action_usage += " ";
    action_usage += part;
  }
  std::string usage = prog_.empty() ? action_usage : prog_ + " " + action_usage;
  const long text_width = width;
  const long prefix_len = static_cast<long>(prefix.size());
  const long prog_len = static_cast<long>(length(prog_));
  if (prefix_len + static_cast<long>(length(usage)) > text_width) {
    auto get_lines = [&](const std::vector<std::string>& line_parts, long indent, bool with_prefix) {
      std::vector<std::string> lines;
      std::vector<std::string> line;
      // Each part adds its length plus one for a separator, so the count starts one short. With a
      // prefix the first part is the program name itself, right after "usage: ": for "tool" the
      // count goes from 6 to 11, the width of "usage: tool".
      long line_len = with_prefix ? prefix_len - 1 : indent - 1;
      auto flush = [&] {
        std::string joined(static_cast<size_t>(indent), ' ');
        for (size_t i = 0; i < line.size(); ++i) {
          if (i > 0) joined += " ";
          joined += line[i];
        }
        lines.push_back(std::move(joined));
        line.clear();
      };
      for (const std::string& part : line_parts) {
        const long part_len = static_cast<long>(length(part));
        // A line is flushed just when it has something in it, so a part wider than the text gets a
        // line to itself.
        if (line_len + 1 + part_len > text_width && !line.empty()) {
          flush();
          line_len = indent - 1;
        }
        line.push_back(part);
        line_len += part_len + 1;
      }
      if (!line.empty()) flush();
      // flush indented this line like the others, but "usage: " will stand in front of it, so the
      // indent is cut off again.
      if (with_prefix && !lines.empty()) lines[0] = lines[0].substr(static_cast<size_t>(indent));
      return lines;
    };
    std::vector<std::string> lines;
    // If prefix and program name take at most three quarters of the width, the options line up
    // after the name; otherwise the name gets its own line and the options are indented by 7. At
    // width 78 the limit is a name of 51 characters.
    if (4 * (prefix_len + prog_len) <= 3 * text_width) {
      std::vector<std::string> with_prog{prog_};
      with_prog.insert(with_prog.end(), parts.begin(), parts.end());
      lines = get_lines(with_prog, prefix_len + prog_len + 1, true);
    } else {
      lines = get_lines(parts, prefix_len, false);
      lines.insert(lines.begin(), prog_);
    }
    usage.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) usage += "\n";
      usage += lines[i];
    }
  }
  return prefix + usage + "\n\n";
}

namespace {

// The formatter's last step: runs of three or more line feeds become two, line feeds at
// either end are dropped and one is added.
std::string finish_help(const std::string& text) {
  std::string collapsed;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      size_t j = i;
      while (j < text.size() && text[j] == '\n') ++j;
      // format_help relies on this: usage ends in two line feeds and the options heading begins
      // with one, and the three shrink to a single blank line.
      collapsed.append(j - i >= 3 ? 2 : j - i, '\n');
      i = j;
    } else {
      collapsed.push_back(text[i++]);
    }
  }
  const size_t b = collapsed.find_first_not_of('\n');
  if (b == std::string::npos) return "";
  const size_t e = collapsed.find_last_not_of('\n');
  return collapsed.substr(b, e - b + 1) + "\n";
}

}  // namespace

std::string ArgumentParser::format_usage() const { return finish_help(usage_text(width())); }

std::string ArgumentParser::format_help() const {
  const int w = width();
  std::string help = usage_text(w);
  if (!description_.empty()) {
    const std::u32string text = strip(collapse_ascii_space(decode(description_)));
    std::string filled;
    for (const std::u32string& line : wrap(text, std::max(w, 11))) {
      if (!filled.empty()) filled += "\n";
      filled += encode(line);
    }
    help += filled + "\n\n";
  }
  // The options section, indented by two.
  const int indent = 2;
  // Help texts start at column 24 at the latest, and earlier on a narrow terminal: a width of 78
  // gives 24, 30 gives 10, and 20 or less gives 4.
  const int max_help_position = std::min(24, std::max(w - 20, 4));
  long action_max_length = 0;
  for (const Action& action : actions_) {
    action_max_length = std::max(action_max_length, static_cast<long>(action_invocation(action).size()) + indent);
  }
  // The two extra columns are the gap before the help text. If the longest header is "--output
  // OUTPUT", 15 characters, the position is 15 + 2 + 2 = 19 and action_width is 15, so it just
  // fits.
  const long help_position = std::min<long>(action_max_length + 2, max_help_position);
  const long help_width = std::max<long>(w - help_position, 11);
  const long action_width = help_position - indent - 2;
  std::string items;
  for (const Action& action : actions_) {
    const std::string header = action_invocation(action);
    const std::string pad(indent, ' ');
    long indent_first = 0;
    std::string part;
    if (action.help.empty()) {
      part = pad + header + "\n";
    } else if (static_cast<long>(header.size()) <= action_width) {
      // Short headers are padded so that the help text starts on the same line: 15 characters with
      // an action_width of 20 give 2 + 15 + 5 + 2 = 24. Longer ones take a line of their own, and
      // indent_first moves the text to the column below.
      part = pad + header + std::string(static_cast<size_t>(action_width) - header.size(), ' ') + "  ";
    } else {
      part = pad + header + "\n";
      indent_first = help_position;
    }
    const std::u32string help_text = decode(action.help);
    if (!action.help.empty() && !strip(help_text).empty()) {
      const auto lines = wrap(strip(collapse_ascii_space(help_text)), static_cast<int>(help_width));
      for (size_t i = 0; i < lines.size(); ++i) {
        part += std::string(static_cast<size_t>(i == 0 ? indent_first : help_position), ' ');
        part += encode(lines[i]) + "\n";
      }
    } else if (part.back() != '\n') {
      // Blank help text adds no lines, so the padded header still needs its line feed.
      part += "\n";
    }
    items += part;
  }
  help += "\noptions:\n" + items + "\n";
  return finish_help(help);
}

// report_, if set, gets the bare message before anything is printed. Usage and message then go to
// err_, with undecodable bytes shown as escapes.
void ArgumentParser::error(const std::string& message) const {
  if (report_) {
    report_(message);
  }
  *err_ << backslash_escaped(format_usage());
  *err_ << backslash_escaped(prog_ + ": error: " + message + "\n");
  err_->flush();
  // Callers count on error not returning: consume_optional has no break after some of its errors
  // and would repeat the same step.
  throw Interruption(2);
}

// Works in two passes: the first labels each argument, the second consumes options and gathers the
// rest in extras. There are no positional parameters, so a leftover is an error; args must
// therefore not include the program name.
Namespace ArgumentParser::parse_args(const std::vector<std::string>& args) const {
  // What one argument stands for: an option (null when unknown), the option string it
  // was matched to and the value written after "=" or after a short option, if any.
  struct OptionTuple {
    const Action* action;
    std::string option_string;
    std::optional<std::string> explicit_arg;
  };

  Namespace ns;
  for (const Action& action : actions_) {
    if (action.is_help) continue;
    // Flags start as false and other options as a default Value, so each option has an entry even
    // when it is not given.
    ns.slot(action.dest) = action.takes_value ? Value{} : Value{false};
  }

  auto argument_error = [&](const Action& action, const std::string& message) {
    std::string name;
    for (const std::string& s : action.option_strings) {
      if (!name.empty()) name += "/";
      name += s;
    }
    error("argument " + name + ": " + message);
  };

  // The options the prefixes of the parser's option strings can stand for.
  auto option_tuples = [&](const std::string& arg) {
    std::vector<OptionTuple> result;
    // parse_optional has already turned away empty text and a lone "-", so a second character
    // exists.
    if (arg[1] == '-') {
      const size_t eq = arg.find('=');
      // Long options may be shortened: "--out=x" stands for "--output" with the value "x",
      // provided that no other name starts with "--out".
      const std::string prefix = eq == std::string::npos ? arg : arg.substr(0, eq);
      std::optional<std::string> explicit_arg;
      if (eq != std::string::npos) explicit_arg = arg.substr(eq + 1);
      for (const Action& action : actions_) {
        for (const std::string& name : action.option_strings) {
          if (name.compare(0, prefix.size(), prefix) == 0 && name.size() >= prefix.size()) {
            result.push_back({&action, name, explicit_arg});
          }
        }
      }
    } else {
      std::string_view short_rest;
      // Splits off the first character as a short option and keeps the rest as its attached text:
      // "-hx" is "-h" with "x".
      const std::string short_prefix = "-" + first_code_point(std::string_view(arg).substr(1), &short_rest);
      for (const Action& action : actions_) {
        for (const std::string& name : action.option_strings) {
          if (name == short_prefix) {
            result.push_back({&action, name, std::string(short_rest)});
          } else if (name.size() >= arg.size() && name.compare(0, arg.size(), arg) == 0) {
            result.push_back({&action, name, std::nullopt});
          }
        }
      }
    }
    return result;
  };

  auto parse_optional = [&](const std::string& arg) -> std::optional<OptionTuple> {
    if (arg.empty() || arg[0] != '-') return std::nullopt;
    // An exact spelling is looked up before prefixes, so "--out" is not ambiguous when "--output"
    // exists as well. The same holds below for the part before "=".
    if (const Action* action = lookup(arg)) return OptionTuple{action, arg, std::nullopt};
    if (arg.size() == 1) return std::nullopt;
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      if (const Action* action = lookup(std::string_view(arg).substr(0, eq))) {
        return OptionTuple{action, arg.substr(0, eq), arg.substr(eq + 1)};
      }
    }
    std::vector<OptionTuple> tuples = option_tuples(arg);
    if (tuples.size() > 1) {
      std::string matches;
      for (const OptionTuple& t : tuples) {
        if (!matches.empty()) matches += ", ";
        matches += t.option_string;
      }
      error("ambiguous option: " + arg + " could match " + matches);
    }
    if (tuples.size() == 1) return tuples.front();
    // Arguments that matched no option but look like negative numbers, or contain a space, count
    // as plain arguments. That lets "--offset -5" take "-5" as its value.
    if (looks_like_negative_number(decode(arg))) return std::nullopt;
    if (arg.find(' ') != std::string::npos) return std::nullopt;
    // A null action marks an unknown option, which consume_optional moves to extras.
    return OptionTuple{nullptr, arg, std::nullopt};
  };

  // 'O' an option, 'A' an argument, '-' the first "--".
  std::string pattern;
  // Keys are positions in args, and pattern holds one letter per argument, so the same index works
  // in all three.
  std::map<size_t, OptionTuple> option_indices;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      pattern += '-';
      // What follows the first "--" is a plain argument even if it starts with a dash. The "--"
      // has its own letter, so it can't serve as an option's value when written as a separate
      // argument.
      pattern.append(args.size() - i - 1, 'A');
      break;
    }
    if (std::optional<OptionTuple> t = parse_optional(args[i])) {
      option_indices.emplace(i, std::move(*t));
      pattern += 'O';
    } else {
      pattern += 'A';
    }
  }

  std::vector<const Action*> seen;
  std::vector<std::string> extras;

  auto take_action = [&](const Action& action, std::vector<std::string> values) {
    seen.push_back(&action);
    if (auto it = std::find(values.begin(), values.end(), "--"); it != values.end()) {
      values.erase(it);
    }
    // Throwing here skips the checks for required options and leftovers, so help can be shown
    // although required options are absent. The flush comes first so that the text is out before
    // control leaves.
    if (action.is_help) {
      *out_ << format_help();
      out_->flush();
      throw Interruption(0);
    }
    if (!action.takes_value) {
      ns.slot(action.dest) = true;
    } else if (values.size() == 1) {
      if (!action.choices.empty() &&
          std::find(action.choices.begin(), action.choices.end(), values.front()) == action.choices.end()) {
        std::string listed;
        for (const std::string& choice : action.choices) {
          if (!listed.empty()) listed += ", ";
          listed += python_repr(choice);
        }
        argument_error(action, "invalid choice: " + python_repr(values.front()) + " (choose from " + listed + ")");
      }
      // A repeated option overwrites its earlier value, so the last one counts.
      ns.slot(action.dest) = std::move(values.front());
    } else {
      // Reached when the value was itself "--", as in "--name=--": it was removed above and leaves
      // no value.
      ns.slot(action.dest) = EmptyList{};
    }
  };

  // Handles the option at start and returns the index of the first argument it didn't use. Actions
  // are gathered in taken and run after the loop, so a bad bundle has no effect: "-hx" reports the
  // unknown "x" instead of printing help.
  auto consume_optional = [&](size_t start) -> size_t {
    const OptionTuple& tuple = option_indices.at(start);
    const Action* action = tuple.action;
    std::string option_string = tuple.option_string;
    std::optional<std::string> explicit_arg = tuple.explicit_arg;
    struct Taken {
      const Action* action;
      std::vector<std::string> values;
    };
    std::vector<Taken> taken;
    size_t stop = start + 1;
    while (true) {
      if (action == nullptr) {
        // Just the option itself is set aside; a value written after it is gathered later by the
        // main loop.
        extras.push_back(args[start]);
        return start + 1;
      }
      if (explicit_arg) {
        // Letters can be bundled behind a single dash: "-hh" is taken as "-h" twice, the second
        // found by looking up "-" plus the next character. A long flag with "=value" fails below
        // instead.
        if (!action->takes_value && option_string[1] != '-' && !explicit_arg->empty()) {
          taken.push_back({action, {}});
          std::string_view rest;
          option_string = "-" + first_code_point(*explicit_arg, &rest);
          if (const Action* next = lookup(option_string)) {
            action = next;
            explicit_arg = rest.empty() ? std::nullopt : std::optional<std::string>(rest);
          } else {
            argument_error(*action, "ignored explicit argument " + python_repr(*explicit_arg));
          }
        } else if (action->takes_value) {
          stop = start + 1;
          // The attached value may be empty: "--name=" stores empty text.
          taken.push_back({action, {*explicit_arg}});
          break;
        } else {
          argument_error(*action, "ignored explicit argument " + python_repr(*explicit_arg));
        }
      } else {
        const size_t first = start + 1;
        size_t count = 0;
        if (action->takes_value) {
          // The next argument must be a plain one, so "--name --other" fails instead of taking
          // "--other" as the value.
          if (first >= pattern.size() || pattern[first] != 'A') {
            argument_error(*action, "expected one argument");
          }
          count = 1;
        }
        stop = first + count;
        taken.push_back({action, std::vector<std::string>(args.begin() + static_cast<long>(first),
                                                          args.begin() + static_cast<long>(stop))});
        break;
      }
    }
    for (Taken& t : taken) take_action(*t.action, std::move(t.values));
    return stop;
  };

  size_t start = 0;
  while (!option_indices.empty() && start <= option_indices.rbegin()->first) {
    // The loop condition guarantees an option at or after start, so lower_bound finds an entry.
    // For x --name v y, "x" goes to extras, the option uses positions 1 and 2, and "y" is picked
    // up after the loop.
    const size_t next = option_indices.lower_bound(start)->first;
    if (start != next) {
      extras.insert(extras.end(), args.begin() + static_cast<long>(start), args.begin() + static_cast<long>(next));
      start = next;
    }
    start = consume_optional(start);
  }
  if (start < args.size()) {
    extras.insert(extras.end(), args.begin() + static_cast<long>(start), args.end());
  }

  std::string missing;
  for (const Action& action : actions_) {
    // Compares addresses within actions_, so an option counts as given if its action ran, whatever
    // value it stored.
    if (action.required && std::find(seen.begin(), seen.end(), &action) == seen.end()) {
      if (!missing.empty()) missing += ", ";
      missing += action.option_strings.front();
    }
  }
  // Missing options are reported before leftovers; since error throws, the user sees one of the
  // two messages.
  if (!missing.empty()) error("the following arguments are required: " + missing);
  if (!extras.empty()) {
    std::string joined;
    for (size_t i = 0; i < extras.size(); ++i) {
      if (i > 0) joined += " ";
      joined += extras[i];
    }
    error("unrecognized arguments: " + joined);
  }
  return ns;
}

}  // namespace tessaloom::common::argparse
