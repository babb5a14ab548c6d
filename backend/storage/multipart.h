// Reads multipart/related bodies (RFC 2046) as the Storage SDK sends them for uploads:
// CRLF line breaks, a boundary from the Content-Type, parts with headers and content.
#ifndef KELVRA_BACKEND_STORAGE_MULTIPART_H_
#define KELVRA_BACKEND_STORAGE_MULTIPART_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace kelvra::storage {

struct Part {
  std::map<std::string, std::string> headers;  // names lower-cased, values trimmed
  std::string_view content;                    // points into the parsed body
};

// The boundary parameter of a multipart/related Content-Type (quoted or not);
// kInvalidArgument when the type is something else or has no usable boundary.
Result<std::string> MultipartBoundary(std::string_view content_type);

// The parts of body, in order. Ignores a preamble and an epilogue; kInvalidArgument when a
// delimiter, a header block or the closing delimiter is missing. The views point into body.
Result<std::vector<Part>> ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace kelvra::storage

#endif  // KELVRA_BACKEND_STORAGE_MULTIPART_H_
