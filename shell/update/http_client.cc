/*
 * Implements HttpClient with libcurl's easy interface: each Get builds a fresh handle, sets
 * headers and timeouts, and runs the transfer synchronously. Header lines go to OnHeader, which
 * keeps the reason phrase of the last status line. Body data goes to OnBody, which records status
 * and length on its first call and passes the data on in slices of at most kPieceBytes. Both
 * callbacks share one Transfer that lives on Get's stack for the call.
 */
#include "shell/update/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kelvra::update {
namespace {

// The 16,384-byte limit that PieceHandler promises.
constexpr size_t kPieceBytes = 16384;

struct Transfer {
  const PieceHandler* on_piece;
  HttpAnswer head;
  bool head_done = false;
  CURL* curl;

  // Runs at most once: on the first body chunk, so handlers see the status, or after perform for
  // answers without a body.
  void FinishHead() {
    if (head_done) return;
    head_done = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 when the length is unknown, which leaves content_length empty.
    if (length >= 0) head.content_length = length;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // "HTTP/1.1 404 Not Found": the reason phrase of the last status line (after redirects).
  if (line.starts_with("HTTP/")) {
    const size_t first = line.find(' ');
    // For "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, giving "Not Found"; "HTTP/2 200"
    // has no second space, so the reason is empty.
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    std::string_view reason = second == std::string_view::npos ? "" : line.substr(second + 1);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n'))
      reason.remove_suffix(1);
    // Each status line overwrites it, so after redirects the final answer's reason remains.
    transfer->head.reason = std::string(reason);
  }
  // Any return other than the byte count makes libcurl abort the transfer.
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->FinishHead();
  std::string_view body(data, size * count);
  while (!body.empty()) {
    const std::string_view piece = body.substr(0, kPieceBytes);
    (*transfer->on_piece)(piece, transfer->head);
    body.remove_prefix(piece.size());
  }
  return size * count;
}

class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(HttpTimeouts timeouts) : timeouts_(timeouts) {
    static std::once_flag once;
    // curl_global_init must run before handles are made and is not thread-safe, so it runs once
    // per process, when the first client is created.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<HttpAnswer> Get(const std::string& url, const Headers& headers,
                         const PieceHandler& on_piece) override {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Status::Internal("libcurl could not start a transfer");
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers)
      list = curl_slist_append(list, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(list, curl_slist_free_all);
    Transfer transfer{&on_piece, {}, false, curl.get()};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // Keeps libcurl from using signals for timeouts, which matters in a multithreaded process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeouts_.connect_seconds);
    // A transfer slower than one byte a second for the stall time is given up.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeouts_.stall_seconds);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl_easy_perform(c);
    // Transport failures, stalls included, become Unavailable with libcurl's text; an HTTP error
    // status still returns the answer.
    if (code != CURLE_OK) return Status::Unavailable(curl_easy_strerror(code));
    transfer.FinishHead();
    return transfer.head;
  }

 private:
  const HttpTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<HttpClient> NewCurlHttpClient(HttpTimeouts timeouts) {
  return std::make_unique<CurlHttpClient>(timeouts);
}

}  // namespace kelvra::update
