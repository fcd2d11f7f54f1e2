// The journal and script reader and writer.

#include "devtools/rap_token.h"

#include <cstring>

#include "foundation/coll.h"
#include "foundation/err.h"

RapSubstitute rap_substitute_hook = nullptr;
RapTooLong rap_too_long_hook = nullptr;

namespace {

// Reading characters.

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEscape = '\\';
constexpr char kComment = '#';

// What one read gives: a character of the text, or a delimiter (the
// character that ended the token, or EOF).
struct RapChar {
  int c = EOF;
  bool delimiter = false;
  bool escaped = false;
  bool joined = false;  // a backslash before a line end: nothing is produced
};

// The reading state of one token: the quote that is the only delimiter
// inside a quoted token (0 outside), and the LF pending after a CR.
struct CharReader {
  FILE* file;
  int quote = 0;
  bool lf_pending = false;
};

// A host character; a CR LF pair reads as one line end, as a text stream
// would give it on the system the scripts come from.
int host_char(FILE* file) {
  int c = std::getc(file);
  if (c == kCr) {
    int next = std::getc(file);
    if (next == kLf) return kLf;
    if (next != EOF) std::ungetc(next, file);
  }
  return c;
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

RapChar escaped_char(CharReader& r) {
  RapChar out;
  out.escaped = true;
  int c = host_char(r.file);
  switch (c) {
    case EOF: out.delimiter = true; return out;
    case kLf: out.joined = true; return out;
    case '0': out.c = 0; return out;
    case 'n': out.c = kCr; r.lf_pending = true; return out;
    case 't': out.c = '\t'; return out;
    case 'x': {
      int value = 0, digits = 0;
      while (digits < 2) {
        int d = host_char(r.file);
        int v = hex_value(d);
        if (v < 0) {
          if (d != EOF) std::ungetc(d, r.file);
          break;
        }
        value = value * 16 + v;
        ++digits;
      }
      out.c = digits ? value : 'x';
      return out;
    }
    default: out.c = c; return out;
  }
}

bool is_delimiter(const CharReader& r, int c) {
  if (r.quote) return c == r.quote;
  return c == ' ' || c == '\t' || c == kLf;
}

RapChar read_char(CharReader& r) {
  RapChar out;
  if (r.lf_pending) {
    r.lf_pending = false;
    out.c = kLf;
    return out;
  }
  for (;;) {
    int c = host_char(r.file);
    if (c == kComment) {
      int prev = 0;
      for (;;) {
        c = host_char(r.file);
        if (c == EOF || c == kLf) break;
        prev = c;
      }
      if (c == kLf && prev == kEscape) continue;  // the comment and its line end vanish
      out.c = c;
      out.delimiter = true;
      return out;
    }
    if (c == kEscape) {
      RapChar e = escaped_char(r);
      if (e.joined) continue;
      return e;
    }
    if (c == EOF || (c != 0 && is_delimiter(r, c))) {
      out.c = c;
      out.delimiter = true;
      return out;
    }
    if (c == kLf) {  // a line end inside quotes
      out.c = kCr;
      r.lf_pending = true;
      return out;
    }
    out.c = c;
    return out;
  }
}

bool ends_line(int c) { return c == kLf || c == EOF; }

// Consumes the delimiters after a token up to the next character that is not
// one, which is left unread; true when a line end or the end came on the way.
bool consume_trailing(FILE* file) {
  CharReader r{file};
  bool line_end = false;
  for (;;) {
    long before = std::ftell(file);
    RapChar ch = read_char(r);
    if (!ch.delimiter) {
      std::fseek(file, before, SEEK_SET);
      return line_end;
    }
    if (ends_line(ch.c)) line_end = true;
    if (ch.c == EOF) return true;
  }
}

// Writing characters.

bool needs_quotes(const char* text, uint32_t n) {
  if (n == 0) return true;
  for (uint32_t i = 0; i < n; ++i)
    if (text[i] == ' ' || text[i] == '\t' || text[i] == kCr) return true;
  return false;
}

void put(FILE* file, const char* s) { std::fputs(s, file); }

}  // namespace

// Reading.

const char* rap_read_token(FILE* file, RapToken* token, uint16_t flags) {
  CharReader r{file};
  RapChar ch;
  long start;
  do {
    start = std::ftell(file);
    ch = read_char(r);
    if (ch.delimiter && ch.c == EOF) return nullptr;
  } while (ch.delimiter);

  token->text.clear();
  token->start = start;
  bool substitute = ch.c == RAP_SUBSTITUTE_MARK && !ch.escaped;
  if (!ch.escaped && (ch.c == '"' || ch.c == '\'')) {
    r.quote = ch.c;
    substitute = false;
    ch = read_char(r);
    if (!ch.delimiter) substitute = ch.c == RAP_SUBSTITUTE_MARK && !ch.escaped;
  }
  while (!ch.delimiter) {
    if (token->text.size() >= MM_MAX_BLOCK - 1) {
      // The whole token goes, so that no reader that goes on after the
      // error takes its tail for a statement.
      while (!ch.delimiter) ch = read_char(r);
      token->text.clear();
      if (rap_too_long_hook) rap_too_long_hook(*token);
      err_raise(MM_ERR_TOO_BIG);
    }
    token->text.push_back(static_cast<char>(ch.c));
    ch = read_char(r);
  }
  // The token's own delimiter: a blank, a line end (also the one ending a
  // comment), the closing quote or the end of the file.
  bool line_end = ends_line(ch.c);
  if (ch.c != EOF) line_end = consume_trailing(file) || line_end;
  token->last_on_line = line_end ? 1 : 0;

  if (substitute && (flags & RAP_READ_SUBSTITUTE) && rap_substitute_hook) {
    uint16_t last = token->last_on_line;
    long at = token->start;
    std::string name = token->text.substr(1);
    rap_substitute_hook(name.c_str(), token);
    token->last_on_line = last;
    token->start = at;
  }
  return token->c_str();
}

void rap_token_set(RapToken* token, const char* text) {
  token->text = text;
  token->last_on_line = 1;
}

void rap_token_free(RapToken* token) {
  token->text.clear();
  token->text.shrink_to_fit();
}

MmHandle rap_read_block(FILE* file, uint16_t drop) {
  RapToken t;
  if (!rap_read_token(file, &t)) return 0;
  uint32_t size = t.length() - (drop ? 1 : 0);
  MmHandle block = mm_alloc(1, size ? size : 1);
  char* p = static_cast<char*>(mm_deref(block, 1));
  std::memset(p, 0, size ? size : 1);
  std::memcpy(p, t.text.data(), t.text.size() < size ? t.text.size() : size);
  return block;
}

void rap_skip_line(FILE* file, const RapToken& current) {
  if (current.last_on_line) return;
  RapToken t;
  while (rap_read_token(file, &t, 0))
    if (t.last_on_line) return;
}

// Writing.

void rap_write_string(FILE* file, const char* text) { rap_write_text(file, text, 0); }

void rap_write_block(FILE* file, MmHandle block, uint16_t as_string) {
  void** cell = mm_lock(block, 0);
  const char* text = static_cast<const char*>(*cell);
  uint32_t size = mm_size(block);
  if (as_string) {
    std::string copy(text, strnlen(text, size));
    mm_unlock(block, 0);
    rap_write_text(file, copy.c_str(), 0);
    return;
  }
  std::string copy(text, size);
  mm_unlock(block, 0);
  rap_write_text(file, copy.data(), size);
}

void rap_write_text(FILE* file, const char* text, uint32_t count) {
  bool string_value = count == 0;
  uint32_t n = string_value ? static_cast<uint32_t>(std::strlen(text)) : count;
  bool quoted = !string_value || needs_quotes(text, n);
  if (quoted) std::fputc('"', file);
  uint32_t running = 0;
  char hex[8];
  for (uint32_t i = 0; i < n; ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    if (string_value && c == kCr) {
      std::fputc(kLf, file);
      ++i;  // the LF of the pair
      running = 0;
      continue;
    }
    // What the reader would take for something else when it opens an
    // unquoted token: a quote, or the mark of a substitution.
    bool opens_token = i == 0 && (c == RAP_SUBSTITUTE_MARK || (!quoted && c == '\''));
    if (c == 0) {
      put(file, "\\0");
      running += 2;
    } else if (c == '\t') {
      put(file, "\\t");
      running += 2;
    } else if (c == '"' || c == kComment || c == kEscape || opens_token) {
      std::fputc(kEscape, file);
      std::fputc(c, file);
      running += 2;
    } else if (coll_is(c, COLL_CT_PRINTABLE)) {
      std::fputc(c, file);
      running += 1;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      put(file, hex);
      running += 4;
    }
    if (running > RAP_WRITE_LINE) {
      put(file, "\\\n");
      running = 0;
    }
  }
  if (quoted) std::fputc('"', file);
}
