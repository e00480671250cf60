// The built web interface compiled into the program: Brotli-compressed files by key ("/index.html").
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

class AssetSet {
  public:
    explicit AssetSet(std::span<const AssetEntry> entries) : m_entries(entries) {}

    std::span<const AssetEntry> entries() const { return m_entries; }

    // The file's uncompressed bytes, or nothing for an unknown key.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    static std::string_view content_type(std::string_view key);

  private:
    std::span<const AssetEntry> m_entries;
};

// Generated at build time from dist/.
const AssetSet& embedded_asset_set();

}  // namespace shell
