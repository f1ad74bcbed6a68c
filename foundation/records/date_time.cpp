/*
 * Parses date-time texts with a small forward-only cursor and writes them back. ParseDateTime
 * reads the fields from left to right, checks their ranges and hands the rest to ParseZone, and
 * leftover text makes it fail. Nothing is converted between zones: the offset is stored beside the
 * local fields, so equal moments in different zones compare unequal.
 */
#include "foundation/records/date_time.h"

#include <cstdio>

namespace Models::Response {
namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ == text_.size(); }
  // The '\0' at the end matches no digit or separator, so Digits and the Take calls below fail
  // there without a bounds check of their own.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  // Exactly `count` decimal digits.
  bool Digits(int count, int32_t& out) {
    // On failure `out` is untouched but the digits already read stay consumed, so callers give up
    // instead of trying another form.
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
      char c = Peek();
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
      ++pos_;
    }
    out = value;
    return true;
  }
  bool IsDigit() const { return Peek() >= '0' && Peek() <= '9'; }
  void Skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Returns true without consuming anything when no zone starts here; the caller's AtEnd check then
// refuses stray text. "+03:30" and "+0330" both give 210, "-05" gives -300.
bool ParseZone(Cursor& in, DateTime& out) {
  if (in.Take('Z') || in.Take('z')) {
    out.offset_minutes = 0;
    return true;
  }
  int sign = 0;
  if (in.Take('+'))
    sign = 1;
  else if (in.Take('-'))
    sign = -1;
  else
    return true;  // no zone
  int32_t hours = 0, minutes = 0;
  if (!in.Digits(2, hours)) return false;
  if (in.Take(':')) {
    if (!in.Digits(2, minutes)) return false;
  } else if (in.IsDigit()) {
    if (!in.Digits(2, minutes)) return false;
  }
  if (hours > 23 || minutes > 59) return false;
  out.offset_minutes = sign * (hours * 60 + minutes);
  return true;
}

}  // namespace

std::optional<DateTime> ParseDateTime(std::string_view text) {
  Cursor in(text);
  DateTime out;
  if (!in.Digits(4, out.year) || !in.Take('-') || !in.Digits(2, out.month) || !in.Take('-') ||
      !in.Digits(2, out.day))
    return std::nullopt;
  // The month range is tested before DaysInMonth, which uses the month as an array index.
  if (out.year < 1 || out.month < 1 || out.month > 12 || out.day < 1 ||
      out.day > DaysInMonth(out.year, out.month))
    return std::nullopt;
  if (in.AtEnd()) return out;
  if (!(in.Take('T') || in.Take('t') || in.Take(' '))) return std::nullopt;
  if (!in.Digits(2, out.hour) || !in.Take(':') || !in.Digits(2, out.minute)) return std::nullopt;
  if (in.Take(':')) {
    if (!in.Digits(2, out.second)) return std::nullopt;
    if (in.Take('.') || in.Take(',')) {
      if (!in.IsDigit()) return std::nullopt;
      // Nanoseconds from the first nine digits; finer digits are dropped.
      int32_t scale = 100000000;
      // ".25" adds 2 * 100000000 and 5 * 10000000, giving 250000000. After nine digits scale is 0,
      // so further ones are consumed but add nothing.
      while (in.IsDigit()) {
        out.nanosecond += (in.Peek() - '0') * scale;
        scale /= 10;
        in.Skip();
      }
    }
  }
  // Second 60 and hour 24 are refused too, so leap seconds do not parse.
  if (out.hour > 23 || out.minute > 59 || out.second > 59) return std::nullopt;
  if (!ParseZone(in, out) || !in.AtEnd()) return std::nullopt;
  return out;
}

std::string FormatDateTime(const DateTime& v) {
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", v.year, v.month, v.day,
                        v.hour, v.minute, v.second);
  std::string out(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (v.nanosecond > 0) {
    std::snprintf(buffer, sizeof buffer, ".%09d", v.nanosecond);
    // 250000000 becomes ".250000000" and is trimmed to ".25". The value is above zero, so the
    // trimming stops at a non-zero digit.
    std::string fraction(buffer);
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  // A missing offset writes no zone at all, which keeps a local time distinct from UTC when the
  // text is parsed again.
  if (v.offset_minutes) {
    int32_t offset = *v.offset_minutes;
    if (offset == 0) {
      out += 'Z';
    } else {
      // The sign is split off first because / and % on a negative value would give negative parts;
      // -210 becomes "-03:30".
      int32_t magnitude = offset < 0 ? -offset : offset;
      std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60,
                    magnitude % 60);
      out += buffer;
    }
  }
  return out;
}

}  // namespace Models::Response
