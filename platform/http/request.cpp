/*
 * Builds request values and encodes form bodies. The three factories fill a default Request and
 * set the method and either form or file, which decides how the client sends the body. EncodeForm
 * joins fields whose two sides have gone through PercentEncode.
 */
#include "platform/http/request.h"

#include <cctype>

namespace platform::http {

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Success:
      return "Success";
    case Outcome::ConnectionError:
      return "ConnectionError";
    case Outcome::ProtocolError:
      return "ProtocolError";
    case Outcome::DataProcessingError:
      return "DataProcessingError";
  }
  return "ConnectionError";
}

Request Request::Get(std::string url, std::vector<Header> headers) {
  Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

Request Request::PostForm(std::string url, std::vector<FormField> form, std::vector<Header> headers) {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  r.form = std::move(form);
  r.headers = std::move(headers);
  return r;
}

Request Request::PostMultipart(std::string url, FilePart file, std::vector<Header> headers) {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  r.file = std::move(file);
  r.headers = std::move(headers);
  return r;
}

// Lengths are compared first, so the loop can index both names. "accept" finds "Accept", and a
// header with an empty value gives an empty string, not nullopt.
std::optional<std::string> Request::HeaderValue(std::string_view name) const {
  for (const auto& h : headers) {
    if (h.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(h.name[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return h.value;
  }
  return std::nullopt;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case: each byte becomes three characters.
  out.reserve(text.size() * 3);
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127.
  for (unsigned char c : text) {
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // A space (0x20) becomes "%20", not "+", and the UTF-8 bytes C3 A9 become "%C3%A9".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EncodeForm(const std::vector<FormField>& form) {
  std::string out;
  for (const auto& f : form) {
    // Even a field with an empty name adds "=", so out is empty just before the first field.
    // Fields a=1 and b=x y give "a=1&b=x%20y".
    if (!out.empty()) out += '&';
    out += PercentEncode(f.name);
    out += '=';
    out += PercentEncode(f.value);
  }
  return out;
}

}  // namespace platform::http
