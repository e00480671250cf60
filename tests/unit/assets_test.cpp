// The asset set compiled in from the built web folder, and the compiled-in icon pictures.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/startup.h"
#include "platform/base_names.h"
#include "shell/asset_set.h"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty vector rather than an error.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the built folder, keyed as the shell serves it.
std::map<std::string, fs::path> dist_files() {
    std::map<std::string, fs::path> files;
    // Each key is "/" plus the path relative to the folder with forward slashes, so
    // "<dist>/assets/a.js" becomes "/assets/a.js", the form the asset set uses.
    for (const auto& e : fs::recursive_directory_iterator(BRIVEL_DIST_DIR))
        if (e.is_regular_file())
            files["/" + fs::relative(e.path(), BRIVEL_DIST_DIR).generic_string()] = e.path();
    return files;
}

TEST(AssetSet, EveryKeyServesTheBuiltFileUncompressed) {
    const shell::AssetSet& set = shell::embedded_asset_set();
    auto files = dist_files();
    std::set<std::string> keys;
    // Every entry must decode to exactly the file's bytes, and its compressed form must be
    // strictly smaller, so no embedded file is stored without gaining from compression.
    for (const auto& e : set.entries()) {
        keys.emplace(e.key);
        auto bytes = set.get(e.key);
        ASSERT_TRUE(bytes) << e.key;
        ASSERT_TRUE(files.contains(std::string(e.key))) << e.key;
        EXPECT_EQ(*bytes, read_file(files.at(std::string(e.key)))) << e.key;
        EXPECT_LT(e.compressed.size(), bytes->size()) << e.key;
    }
    std::set<std::string> expected;
    for (const auto& [key, path] : files) expected.insert(key);
    // Equal sets mean nothing in the folder is left out and nothing extra is embedded.
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_TRUE(keys.contains("/index.html"));
    EXPECT_TRUE(keys.contains("/overlay.html"));
    EXPECT_FALSE(set.get("/missing.html"));
    // Lookup needs the exact key, so a name without the leading slash misses.
    EXPECT_FALSE(set.get("index.html"));
}

TEST(AssetSet, ScriptAndStylesheetAreHashedAndReferencedByTheIndexPage) {
    const shell::AssetSet& set = shell::embedded_asset_set();
    auto index = set.get("/index.html");
    ASSERT_TRUE(index);
    std::string page(index->begin(), index->end());
    int scripts = 0, sheets = 0;
    for (const auto& e : set.entries()) {
        std::string key(e.key);
        // rfind with position 0 is a starts-with test; only entries under /assets/ are checked.
        if (key.rfind("/assets/", 0) != 0) continue;
        // "main-" + an eight-character hash + the extension.
        std::string name = key.substr(8);
        ASSERT_EQ(name.rfind("main-", 0), 0u) << key;
        auto dot = name.rfind('.');
        // "main-" is five characters and the hash eight, so in "main-abcdefgh.js" the dot sits at
        // index 13.
        EXPECT_EQ(dot, 5u + 8u) << key;
        std::string ext = name.substr(dot);
        if (ext == ".js") {
            ++scripts;
            EXPECT_EQ(shell::AssetSet::content_type(key), "text/javascript");
        } else if (ext == ".css") {
            ++sheets;
            EXPECT_EQ(shell::AssetSet::content_type(key), "text/css");
        }
        // The key must appear in double quotes, as an attribute value with its full absolute path.
        EXPECT_NE(page.find("\"" + key + "\""), std::string::npos) << key << " is not referenced";
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(set.inline_script_digests().empty());
}

TEST(AssetSet, ScriptDigestIsTheSha256OfThePageScript) {
    const shell::AssetSet& set = shell::embedded_asset_set();
    std::optional<std::vector<std::uint8_t>> script;
    for (const auto& e : set.entries())
        if (std::string_view(e.key).ends_with(".js")) script = set.get(e.key);
    ASSERT_TRUE(script);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_TRUE(EVP_Digest(script->data(), script->size(), digest, &length, EVP_sha256(), nullptr));
    std::string expected = "'sha256-" + base64_encode({digest, length}) + "'";
    EXPECT_EQ(set.script_digest(), expected);
    // Two quotes, seven characters of "sha256-", and 44 Base64 characters for the 32-byte digest
    // (ceil(32 / 3) * 4 = 44).
    EXPECT_EQ(set.script_digest().size(), 2 + 7 + 44u);
}

// An opaque pixel near the colour (the scaled-down strokes are antialiased).
bool has_colour(const shell::RgbaImage& image, int r, int g, int b) {
    // Each channel may be up to 24 off, allowing for the antialiased edges.
    auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
    // Steps one RGBA pixel at a time; the i + 3 bound keeps a short trailing remainder from being
    // read.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
        if (near(image.rgba[i], r) && near(image.rgba[i + 1], g) && near(image.rgba[i + 2], b) &&
            image.rgba[i + 3] == 255)
            return true;
    return false;
}

TEST(IconPictures, AreTheMarkAsRawRgba) {
    auto context = app::build_application_context(shell::embedded_asset_set());
    struct Case {
        const char* name;
        const shell::RgbaImage& image;
        std::uint32_t size;
    };
    for (const Case& c :
         {Case{"window icon", context.default_window_icon, 16}, Case{"tray", context.tray_icon, 32}}) {
        EXPECT_EQ(c.image.width, c.size) << c.name;
        EXPECT_EQ(c.image.height, c.size) << c.name;
        // Four bytes per pixel: 16 × 16 × 4 = 1024 bytes and 32 × 32 × 4 = 4096 bytes.
        ASSERT_EQ(c.image.rgba.size(), std::size_t(c.size) * c.size * 4) << c.name;
        // Navy ground in the middle of the top edge, a sky stroke somewhere, a transparent corner.
        const std::uint8_t* top = &c.image.rgba[(c.size / 2) * 4];
        EXPECT_EQ(std::vector<int>(top, top + 4), (std::vector<int>{0x03, 0x0d, 0x1c, 255})) << c.name;
        EXPECT_TRUE(has_colour(c.image, 0x38, 0xbd, 0xf8)) << c.name;
        // Byte 3 is the alpha of the top-left pixel; below 128 means it is mostly transparent.
        EXPECT_LT(c.image.rgba[3], 128) << c.name;
    }
}

}  // namespace
}  // namespace brivel::testing
