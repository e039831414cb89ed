// Builds the reply JSON text {"status":…,"headers":{…},"body":"<Base64>"} of one answer from its
// head lines and body bytes as the HTTP client hands them over. Knows nothing of the client, so
// that any sequence of lines and bytes can be fed to it directly.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "relay/base64.h"

namespace velkin::relay {

class ReplyBuilder {
 public:
  enum class Next { kBody, kFollow, kTooManyRedirects };

  // `method` of the request that this answer belongs to; `followed` redirects so far; bodies
  // are cut after `limit` decoded bytes.
  ReplyBuilder(std::string method, int followed, std::size_t limit);
  ~ReplyBuilder();
  ReplyBuilder(const ReplyBuilder&) = delete;
  ReplyBuilder& operator=(const ReplyBuilder&) = delete;

  // One line of a head, line end included or not. True when it is the blank line that ends a
  // head: the caller then passes that head's status to end_head(). Lines after the final head
  // (trailers of a chunked body) are ignored.
  bool head_line(std::string_view line);
  // The end of a head with its status and announced Content-Length (negative: none). An interim
  // 1xx head is forgotten. False stops the transfer: a redirect to follow, one redirect too
  // many, or a gzip decoder that does not start.
  bool end_head(long status, long long announced_length);
  // Body bytes as they arrive, transfer coding already removed. False stops the transfer.
  bool body_bytes(std::string_view data);

  Next next() const { return next_; }
  long status() const { return status_; }
  const std::string& location() const { return location_; }
  bool head_done() const { return head_done_; }
  // The body reached the limit; the rest was neither read nor reported.
  bool capped() const { return capped_; }
  const std::string& read_error() const { return read_error_; }
  // A gzip body whose stream stopped before its end.
  bool truncated_gzip() const { return inflating_ && zs_.total_in > 0 && !stream_end_; }

  // The finished reply text; call once, after the last body bytes.
  std::string take_reply();

 private:
  const std::string* first_line(std::string_view name) const;
  void write_head(bool gzip);
  void emit(std::string_view bytes);

  static constexpr std::size_t kScratchSize = 256 * 1024;
  static constexpr std::size_t kDoublingLimit = 4u << 20;

  const std::string method_;
  const int followed_;
  const std::size_t limit_;

  std::vector<std::pair<std::string, std::string>> lines_;
  bool head_done_ = false;
  long status_ = 0;
  Next next_ = Next::kBody;
  std::string location_;

  std::string reply_;
  Base64Writer base64_;
  std::size_t decoded_ = 0;
  bool capped_ = false;
  std::string read_error_;

  z_stream zs_{};
  bool inflating_ = false;
  bool stream_end_ = false;
  std::unique_ptr<unsigned char[]> scratch_;
};

}  // namespace velkin::relay
