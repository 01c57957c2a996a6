// A small embedded-asset table made at test time, compressed as the build's
// packer does.
#pragma once

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/host/assets.h"

namespace tavro::host::testing {

// Builds an AssetTable for tests from paths and contents given in code; each builder call returns
// the fixture, so calls can be chained.
class AssetFixture {
 public:
  AssetFixture& add(std::string path, const std::string& content) {
    // The buffer is sized from the encoder's worst case; BrotliEncoderCompress writes the
    // compressed length back into size, and the buffer is then cut to that length.
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    std::vector<std::uint8_t> packed(size);
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size, packed.data());
    packed.resize(size);
    return add_stored(std::move(path), std::move(packed), content.size());
  }

  // An entry whose stored bytes are given as they are (damaged entries).
  AssetFixture& add_stored(std::string path, std::vector<std::uint8_t> stored, std::size_t served_size) {
    paths_.push_back(std::move(path));
    stored_.push_back(std::move(stored));
    assets_.push_back({paths_.back(), stored_.back(), served_size});
    return *this;
  }

  AssetFixture& page(std::string path, std::vector<std::string> scripts, std::vector<std::string> styles = {}) {
    paths_.push_back(std::move(path));
    auto& s = hash_lists_.emplace_back();
    // Each hash is moved into texts_ and the list keeps a string_view of it; each page gets two
    // lists, scripts then styles.
    for (auto& h : scripts) s.push_back(texts_.emplace_back(std::move(h)));
    auto& t = hash_lists_.emplace_back();
    for (auto& h : styles) t.push_back(texts_.emplace_back(std::move(h)));
    pages_.push_back({paths_.back(), s, t});
    return *this;
  }

  AssetTable table() const { return {assets_, pages_}; }

 private:
  // These are deques, so elements already appended keep their addresses when more are added.
  std::deque<std::string> paths_, texts_;
  std::deque<std::vector<std::uint8_t>> stored_;
  std::deque<std::vector<std::string_view>> hash_lists_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<PageHashes> pages_;
};

}  // namespace tavro::host::testing
