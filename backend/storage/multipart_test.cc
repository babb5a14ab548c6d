/*
 * Tests of the multipart reader: that MultipartBoundary takes the boundary from a Content-Type
 * regardless of case, quoting or parameter order and rejects other types and empty boundaries,
 * that ParseMultipart splits parts byte-exactly through preambles, epilogues, padding and
 * delimiter look-alikes, and that it rejects bodies with missing or broken structure.
 */
#include "backend/storage/multipart.h"

#include <gtest/gtest.h>

namespace kelvra::storage {
namespace {

// The accepted types show a case-insensitive type and parameter name, a quoted value with a space,
// and a boundary that is not the first parameter.
TEST(MultipartBoundaryTest, ReadsTheBoundaryParameter) {
  const std::pair<std::string, std::string> good[] = {
      {"multipart/related; boundary=123456", "123456"},
      {"Multipart/Related;boundary=\"a b\"", "a b"},
      {"multipart/related; charset=x; BOUNDARY=zz", "zz"},
  };
  for (const auto& [type, boundary] : good) {
    Result<std::string> b = MultipartBoundary(type);
    ASSERT_TRUE(b.ok()) << type;
    EXPECT_EQ(*b, boundary);
  }
  // Rejected: a different multipart subtype, no parameters, an empty boundary, a non-multipart
  // type and an empty header.
  for (const std::string type : {"multipart/form-data; boundary=1", "multipart/related",
                                 "multipart/related; boundary=", "application/json", ""}) {
    EXPECT_EQ(MultipartBoundary(type).status().code(), StatusCode::kInvalidArgument) << type;
  }
}

TEST(ParseMultipartTest, SplitsPartsAndKeepsBytesExact) {
  // The length 11 keeps the leading NUL inside the string; the bytes hold a CRLF then "-b" and a
  // trailing "--b" that lacks the preceding CRLF, so neither may end the part.
  const std::string binary("\0\r\n-b\r\nx--b", 11);  // near misses of a delimiter
  struct Case {
    std::string body;
    std::vector<std::string> contents;
  };
  // The second body has a preamble, transport padding after the delimiter, no headers and an
  // epilogue; the third has one header and empty content, since the CRLF after the blank line
  // belongs to the closing delimiter.
  const Case cases[] = {
      {"--b\r\nContent-Type: application/json\r\n\r\n{}\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
       "hello\r\n--b--",
       {"{}", "hello"}},
      {"preamble\r\n--b \r\n\r\n" + binary + "\r\n--b--\r\nepilogue", {binary}},
      {"--b\r\nX: 1\r\n\r\n\r\n--b--", {""}},
  };
  for (const Case& c : cases) {
    Result<std::vector<Part>> parts = ParseMultipart(c.body, "b");
    ASSERT_TRUE(parts.ok()) << parts.status().ToString();
    ASSERT_EQ(parts->size(), c.contents.size());
    for (size_t i = 0; i < c.contents.size(); ++i) EXPECT_EQ((*parts)[i].content, c.contents[i]);
  }
  // A space before the colon and around the value is trimmed away, and the header name is stored
  // lower-cased.
  Result<std::vector<Part>> parts =
      ParseMultipart("--b\r\nContent-Type :  text/plain \r\n\r\nx\r\n--b--", "b");
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ((*parts)[0].headers.at("content-type"), "text/plain");
}

// Each body fails at a different step: no opening delimiter, no closing delimiter, a close with no
// parts, no blank line ending the headers, a header line without a colon, and a delimiter followed
// by more than the boundary.
TEST(ParseMultipartTest, RejectsBrokenBodies) {
  const std::string bad[] = {
      "",
      "no delimiter at all",
      "--b\r\n\r\nunterminated",
      "--b--",
      "--b\r\nno header end\r\n--b--",
      "--b\r\nbad header line\r\n\r\nx\r\n--b--",
      "--bX\r\n\r\nx\r\n--b--",
  };
  // Only the code is checked, since every failure reports kInvalidArgument with its own message.
  for (const std::string& body : bad) {
    EXPECT_EQ(ParseMultipart(body, "b").status().code(), StatusCode::kInvalidArgument) << body;
  }
}

}  // namespace
}  // namespace kelvra::storage
