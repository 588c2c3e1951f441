// The preview page writer with names of any bytes and numbers of any bits: the data is always one
// JSON document with no "<" in it, and the page, filled into a template of its markers with small
// scripts in place of three.js and the page's own, has exactly its three script elements and a
// title that ends where it should. The 2 MB of scripts are no part of what is fuzzed.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "tools/pictures/preview_html.h"

namespace {

constexpr char kTemplate[] =
    "<!doctype html><title>@@TITLE@@</title><script type=\"application/json\">@@DATA@@</script>"
    "<script>@@THREE@@</script><script>@@SCRIPT@@</script>";

records::Matrix16 Matrix(FuzzInput& input) {
    records::Matrix16 m{};
    for (float& value : m) {
        value = input.Float();
    }
    return m;
}

records::Point Point(FuzzInput& input) { return {input.Float(), input.Float(), input.Float()}; }

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    preview::Page page;
    page.title = input.Bytes(64);
    page.subtitle = input.Bytes(64);
    page.frameMs = input.Word();
    page.lookEvery = input.Word();
    page.realize = (input.Byte() & 1) != 0;
    page.world = Matrix(input);
    for (int count = input.Byte() % 4; count > 0; --count) {
        page.bones.push_back(Matrix(input));
    }
    for (int count = input.Byte() % 4; count > 0; --count) {
        records::SceneLocator locator;
        locator.name = input.Bytes(32);
        locator.bone = static_cast<int32_t>(input.Word());
        locator.local = Matrix(input);
        page.locators.push_back(locator);
    }
    if (input.Byte() & 1) {
        // Any rate, and parts of any lengths, as no scene file would hold them.
        records::SceneMotion& motion = page.motion.emplace();
        motion.rate = static_cast<double>(input.Float());
        for (int count = input.Byte() % 4; count > 0; --count) {
            motion.world.push_back(Matrix(input));
        }
        for (int count = input.Byte() % 4; count > 0; --count) {
            std::vector<records::Matrix16>& bones = motion.bones.emplace_back();
            for (int bone = input.Byte() % 3; bone > 0; --bone) {
                bones.push_back(Matrix(input));
            }
        }
    }
    page.figureHeight = input.Float();
    page.yfov = static_cast<double>(input.Float());
    page.scene = input.Bytes(32);
    while (!input.empty()) {
        records::FrameRecord& row = page.rows.emplace_back();
        const uint8_t flags = input.Byte();
        row.frame = input.Word();
        row.timeMs = static_cast<uint64_t>(input.Word()) << (flags >> 4);
        if (flags & 1) {
            row.camera = {Point(input), Point(input), Point(input)};
        }
        if (flags & 2) {
            row.attached[0] = Matrix(input);
        }
        if (flags & 4) {
            row.attached[1] = Matrix(input);
        }
    }

    const std::string json = preview::PageData(page);
    if (json.find('<') != std::string::npos || !nlohmann::json::accept(json)) {
        std::abort();
    }
    const std::string html = preview::FillPage(page, kTemplate, "three();", "page();");
    if (html.empty() || Count(html, "</script") != 3 || Count(html, "<script") != 3 ||
        Count(html, "</title") != 1 || html.find(json) == std::string::npos) {
        std::abort();
    }
    return 0;
}
