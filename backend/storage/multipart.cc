/*
 * Parses multipart/related upload bodies in two steps: MultipartBoundary pulls the boundary out of
 * the Content-Type header, and ParseMultipart splits the body on that boundary into parts with
 * lower-cased header names and content views. Parsing never copies content: each Part's content
 * points into the body passed in, so the body must outlive the parts. Any structural problem
 * yields kInvalidArgument with a short reason, built by one helper.
 */
#include "backend/storage/multipart.h"

namespace kelvra::storage {
namespace {

// Lower-cases ASCII letters only; other bytes, including UTF-8 sequences, pass through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Trims spaces and tabs only, which is what header syntax allows around names and values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every parse failure carries the same prefix, so callers can pass the status straight to a 400
// response.
Status Malformed(std::string_view why) {
  return Status::InvalidArgument("malformed multipart body: " + std::string(why));
}

}  // namespace

// Finds the boundary parameter in a Content-Type such as "multipart/related; boundary=abc". The
// media type is compared case-insensitively, and parameters are split on ";" without regard to
// quoting, so a quoted boundary that itself holds ";" is cut short.
Result<std::string> MultipartBoundary(std::string_view content_type) {
  const size_t semi = content_type.find(';');
  if (Lower(Trim(content_type.substr(0, semi))) != "multipart/related") {
    return Status::InvalidArgument("expected a multipart/related upload");
  }
  // With no ";" there are no parameters, and the loop falls through to the no-boundary error.
  std::string_view params = semi == std::string_view::npos ? "" : content_type.substr(semi + 1);
  while (!params.empty()) {
    const size_t next = params.find(';');
    std::string_view param = Trim(params.substr(0, next));
    params = next == std::string_view::npos ? "" : params.substr(next + 1);
    const size_t eq = param.find('=');
    // Parameters without "=" and parameters with other names are skipped; the first boundary
    // parameter ends the search, whether it is usable or not.
    if (eq == std::string_view::npos || Lower(Trim(param.substr(0, eq))) != "boundary") continue;
    std::string_view value = Trim(param.substr(eq + 1));
    // Surrounding quotes are removed, so boundary="a b" yields a b; a lone quote is kept as part
    // of the value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // RFC 2046 allows 1 to 70 characters.
    if (value.empty() || value.size() > 70) break;
    // Returns a copy, since the view points into the caller's header string.
    return std::string(value);
  }
  // Reached when no parameter is named boundary, or when the first one is empty or over 70
  // characters.
  return Status::InvalidArgument("the multipart Content-Type has no boundary");
}

// Walks the body with pos always at the start of a delimiter line "--boundary". After each
// delimiter it either finds "--" (the close) or a line break, then takes everything up to the next
// CRLF plus delimiter as one part. Example with boundary b: "--b\r\nX: 1\r\n\r\nhi\r\n--b--" gives
// one part with header x = "1" and content "hi".
Result<std::vector<Part>> ParseMultipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  size_t pos = 0;
  // The first delimiter opens the body or follows a preamble line.
  if (body.substr(0, delimiter.size()) != delimiter) {
    // Without a delimiter at offset 0, the first one must start a line, that is, follow CRLF; text
    // before it is a preamble and is skipped.
    pos = body.find("\r\n" + delimiter);
    if (pos == std::string_view::npos) return Malformed("no opening boundary");
    // Skips the CRLF so pos lands on the delimiter's first dash.
    pos += 2;
  }
  std::vector<Part> parts;
  const std::string next_delimiter = "\r\n" + delimiter;
  while (true) {
    // Steps over the delimiter; substr clamps past the end, so a body that ends here fails the
    // checks below instead of reading out of range.
    pos += delimiter.size();
    // A closing delimiter with no part before it, as in "--b--", is rejected; text after the close
    // is an epilogue and is never read.
    if (body.substr(pos, 2) == "--") {
      if (parts.empty()) return Malformed("no parts");
      return parts;
    }
    // Transport padding may follow a delimiter before its line break.
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // Catches a longer boundary too: for "--bX" with boundary b, pos lands on "X", which is not a
    // line break.
    if (body.substr(pos, 2) != "\r\n") return Malformed("a boundary line does not end");
    pos += 2;
    // Content therefore never contains CRLF followed by the delimiter; that CRLF belongs to the
    // next delimiter, not to the content.
    const size_t end = body.find(next_delimiter, pos);
    if (end == std::string_view::npos) return Malformed("no closing boundary");
    // raw holds the part's header block and content, excluding the CRLF before the next delimiter.
    std::string_view raw = body.substr(pos, end - pos);
    Part part;
    // Header lines until an empty line; a part without headers starts with that line.
    while (true) {
      const size_t eol = raw.find("\r\n");
      // A part must contain at least the empty line that ends its headers; "--b\r\nno header
      // end\r\n--b--" fails here once raw runs out.
      if (eol == std::string_view::npos) return Malformed("a part has no header block");
      const std::string_view line = raw.substr(0, eol);
      raw.remove_prefix(eol + 2);
      // The empty line ends the header block, and whatever follows it, even more CRLFs, is
      // content.
      if (line.empty()) break;
      const size_t colon = line.find(':');
      // A line with no colon or an empty name is malformed; a continuation line is rejected the
      // same way.
      if (colon == std::string_view::npos || colon == 0) return Malformed("a bad part header");
      // A repeated header name keeps the last value.
      part.headers[Lower(Trim(line.substr(0, colon)))] = std::string(Trim(line.substr(colon + 1)));
    }
    // Content is a view into body, not a copy.
    part.content = raw;
    parts.push_back(std::move(part));
    // end points at the CRLF before the next delimiter; adding 2 puts pos on its first dash for
    // the next round.
    pos = end + 2;
  }
}

}  // namespace kelvra::storage
