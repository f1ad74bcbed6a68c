// What one HTTP call sends and what it gets back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

enum class Method { Get, Post };

// How a transfer ended. Any HTTP status outside 2xx is a ProtocolError.
enum class Outcome { Success, ConnectionError, ProtocolError, DataProcessingError };
// "Success", "ConnectionError", "ProtocolError", "DataProcessingError".
const char* OutcomeName(Outcome outcome);

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

struct FormField {
  std::string name;
  std::string value;
  friend bool operator==(const FormField&, const FormField&) = default;
};

// The one file of a multipart form.
struct FilePart {
  std::string field;         // "image"
  std::string filename;      // sent as given
  std::string content_type;  // "image/jpeg"
  std::string data;          // the bytes as they are
};

// Not an aggregate on purpose: GCC 12 miscompiles a braced aggregate temporary inside a co_await
// expression (short strings copied bit for bit, then freed twice). Build one with the factories.
struct Request {
  Request() {}

  Method method = Method::Get;
  std::string url;
  // Sent exactly as given; the client adds none of its own (no "Accept: */*", no "Expect:").
  std::vector<Header> headers;
  // POST: application/x-www-form-urlencoded in this order, unless `file` is set; then
  // multipart/form-data with these as text parts followed by the file.
  std::vector<FormField> form;
  std::optional<FilePart> file;

  static Request Get(std::string url, std::vector<Header> headers = {});
  static Request PostForm(std::string url, std::vector<FormField> form, std::vector<Header> headers = {});
  static Request PostMultipart(std::string url, FilePart file, std::vector<Header> headers = {});

  // The value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> HeaderValue(std::string_view name) const;
};

struct Response {
  Outcome outcome = Outcome::ConnectionError;
  long status = 0;    // 0 when no answer came
  std::string body;   // kept whatever the outcome (two calls read error bodies)
  std::string error;  // the transport's error text; empty on success
  bool ok() const { return outcome == Outcome::Success; }
};

// name=value&... with both sides percent-encoded (RFC 3986 unreserved characters kept).
std::string EncodeForm(const std::vector<FormField>& form);
// Percent-encodes every byte but the RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string PercentEncode(std::string_view text);

}  // namespace platform::http
