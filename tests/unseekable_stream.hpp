// A text behind a stream that cannot seek, as a pipe's: what it holds can be
// read once, from the start, and never rewound.
#pragma once

#include <istream>
#include <streambuf>
#include <string>
#include <utility>

namespace test_support {

class unseekable_stream : public std::istream {
 public:
  explicit unseekable_stream(std::string text) : std::istream(nullptr), buffer_(std::move(text)) {
    rdbuf(&buffer_);
  }

 private:
  // The default seek operations of std::streambuf fail.
  class text_buffer : public std::streambuf {
   public:
    explicit text_buffer(std::string text) : text_(std::move(text)) {
      setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

   private:
    std::string text_;
  };
  text_buffer buffer_;
};

}  // namespace test_support
