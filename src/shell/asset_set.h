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
    AssetSet(std::span<const AssetEntry> entries, std::string_view script_digest)
        : m_entries(entries), m_script_digest(script_digest) {}

    std::span<const AssetEntry> entries() const { return m_entries; }
    // 'sha256-<base64>' of the page script, in single quotes.
    std::string_view script_digest() const { return m_script_digest; }
    // Digests of inline scripts per page; this build has none.
    std::span<const std::string_view> inline_script_digests() const { return {}; }

    // The file's uncompressed bytes, or nothing for an unknown key.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    static std::string_view content_type(std::string_view key);

  private:
    std::span<const AssetEntry> m_entries;
    std::string_view m_script_digest;
};

// Generated at build time from dist/.
const AssetSet& embedded_asset_set();

}  // namespace shell
