// Formatted text and the two standard streams of the runtime. Output to a
// stream is text mode: each "\n" leaves as CR LF. Standard output (handle 1)
// is kept in a 512-byte buffer until it fills, a flush or the end of the
// program; standard error (handle 2) is written at once.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

// Implements the printf family and the stream calls on DOS file handles. The formatter hands each
// character to a Sink, which stores it in a caller's bounded buffer or passes it to put_char,
// where newlines are expanded. Buffered text reaches its handle only through flush_stream, so exit
// and abort call that before they end the program. The used member counts the bytes waiting in
// buffer and stays 0 for an unbuffered stream.
struct FILE {
  int handle;
  bool buffered;
  std::uint16_t used;
  char buffer[512];
};

namespace {

FILE out_stream{1, true, 0, {}};
FILE err_stream{2, false, 0, {}};

void flush_stream(FILE* f) {
  // DOS takes a write of zero bytes as an order to cut the file at its position, so an empty
  // buffer makes no call.
  if (f->used > 0) tev::dos::write_file(f->handle, f->buffer, f->used);
  f->used = 0;
}

void put_char(FILE* f, char c) {
  if (!f->buffered) {
    if (c == '\n') {
      static const char crlf[2] = {'\r', '\n'};
      tev::dos::write_file(f->handle, crlf, 2);
    } else {
      tev::dos::write_file(f->handle, &c, 1);
    }
    return;
  }
  // Room for two is asked whatever c is, since a newline becomes a pair: at used = 510 it still
  // fits, at 511 the buffer goes out first.
  if (f->used + 2u > sizeof f->buffer) flush_stream(f);
  if (c == '\n') f->buffer[f->used++] = '\r';
  f->buffer[f->used++] = c;
}

// Where formatted characters go: a bounded buffer or a stream.
struct Sink {
  char* out;
  size_t size;
  size_t count;  // characters produced, also those that did not fit
  FILE* stream;
  void put(char c) {
    if (stream != nullptr) {
      put_char(stream, c);
    } else if (count + 1 < size) {
      out[count] = c;
    }
    ++count;
  }
};

void put_padded(Sink& s, const char* text, size_t len, int width, bool left, char fill) {
  int pad = width > static_cast<int>(len) ? width - static_cast<int>(len) : 0;
  if (!left) {
    for (int k = 0; k < pad; ++k) s.put(fill);
  }
  for (size_t k = 0; k < len; ++k) s.put(text[k]);
  if (left) {
    // Blanks whatever fill is, as zeros after a number would change its value.
    for (int k = 0; k < pad; ++k) s.put(' ');
  }
}

void format(Sink& s, const char* f, va_list args) {
  for (; *f != '\0'; ++f) {
    if (*f != '%') {
      s.put(*f);
      continue;
    }
    ++f;
    bool left = false;
    char fill = ' ';
    for (;; ++f) {
      if (*f == '-') {
        left = true;
      } else if (*f == '0') {
        fill = '0';
      } else {
        break;
      }
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    // -1 stands for no precision, which differs from 0: "%.0s" prints nothing, "%s" the whole
    // text.
    int precision = -1;
    if (*f == '.') {
      ++f;
      precision = 0;
      while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
    }
    while (*f == 'l') ++f;  // long is int here
    switch (*f) {
      case 's': {
        const char* t = va_arg(args, const char*);
        if (t == nullptr) t = "(null)";
        // The length stops at the precision: "%-20.20s" prints 20 characters of a 25-character
        // name and pads a shorter one to 20.
        size_t len = 0;
        while (t[len] != '\0' && (precision < 0 || len < static_cast<size_t>(precision))) ++len;
        put_padded(s, t, len, width, left, ' ');
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        put_padded(s, &c, 1, width, left, ' ');
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x': {
        char digits[12];
        int n = 0;
        std::uint32_t v;
        bool negative = false;
        if (*f == 'd' || *f == 'i') {
          long x = va_arg(args, long);
          negative = x < 0;
          // Negated as unsigned, so that -2147483648 gives 2147483648 without signed overflow.
          v = negative ? 0u - static_cast<std::uint32_t>(x) : static_cast<std::uint32_t>(x);
        } else {
          v = va_arg(args, unsigned long);
        }
        const std::uint32_t base = *f == 'x' ? 16 : 10;
        // Runs at least once, so 0 prints as "0". Digits arrive last first: 305 is stored as 5, 0,
        // 3 and turned round below.
        do {
          digits[n++] = "0123456789abcdef"[v % base];
          v /= base;
        } while (v != 0);
        char text[13];
        int len = 0;
        if (negative) text[len++] = '-';
        while (n > 0) text[len++] = digits[--n];
        put_padded(s, text, static_cast<size_t>(len), width, left, left ? ' ' : fill);
        break;
      }
      case '%':
        s.put('%');
        break;
      // The format ended inside a conversion; going on would step f past its closing zero.
      case '\0':
        return;
      // An unknown conversion is printed as it stands and takes no argument from the list.
      default:
        s.put('%');
        s.put(*f);
        break;
    }
  }
}

int format_to(FILE* stream, const char* f, va_list args) {
  Sink s{nullptr, 0, 0, stream};
  format(s, f, args);
  return static_cast<int>(s.count);
}

}  // namespace

extern "C" {

FILE* const stdout = &out_stream;
FILE* const stderr = &err_stream;

int vsnprintf(char* out, size_t size, const char* f, va_list args) {
  Sink s{out, size, 0, nullptr};
  format(s, f, args);
  // Ends the text after its last character, or in the last place when cut: "ABCDEFG" with size 5
  // leaves "ABCD" and returns 7, the full length.
  if (size > 0) out[s.count < size ? s.count : size - 1] = '\0';
  return static_cast<int>(s.count);
}

int snprintf(char* out, size_t size, const char* f, ...) {
  va_list args;
  va_start(args, f);
  int n = vsnprintf(out, size, f, args);
  va_end(args);
  return n;
}

int fprintf(FILE* stream, const char* f, ...) {
  va_list args;
  va_start(args, f);
  int n = format_to(stream, f, args);
  va_end(args);
  return n;
}

int printf(const char* f, ...) {
  va_list args;
  va_start(args, f);
  int n = format_to(stdout, f, args);
  va_end(args);
  return n;
}

int fputs(const char* text, FILE* stream) {
  for (; *text != '\0'; ++text) put_char(stream, *text);
  return 0;
}

int fflush(FILE* stream) {
  flush_stream(stream);
  return 0;
}

void exit(int code) {
  flush_stream(stdout);
  // A program that ran its stack into its data ends as failed, whatever it
  // thought it did.
  if (tev::dos::stack_overflowed()) {
    fputs("Stack overflow\n", stderr);
    tev::dos::terminate(3);
  }
  tev::dos::terminate(code);
}

void abort() {
  // Flushed first so that earlier output comes before the message, which is written unbuffered.
  flush_stream(stdout);
  fputs("Abnormal program termination\n", stderr);
  tev::dos::terminate(3);
}

}  // extern "C"
