// RenderSvg on any picture: eyes, targets and the model at any doubles (NaN, infinities, the
// largest and the smallest), and titles of any bytes. It must end, and its text must be what an
// XML reader takes: UTF-8 without control characters, no NaN or infinity in the drawing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "tools/pictures/path_svg.h"
#include "tools/text/text_escape.h"

namespace {

// UTF-8 throughout and no control character but tabs and line ends: then the terminal form of the
// rest changes nothing.
bool ReadsAsXmlText(std::string svg) {
    svg.erase(std::remove_if(svg.begin(), svg.end(), [](char c) { return c == '\n' || c == '\t'; }),
              svg.end());
    return tools::TerminalText(svg) == svg;
}

// Any float at all: every bit pattern, NaNs and infinities among them.
float Coordinate(FuzzInput& input) {
    const uint32_t bits = input.Word();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

records::Point Point(FuzzInput& input) { return {Coordinate(input), Coordinate(input), Coordinate(input)}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    pathplot::PathPicture picture;
    picture.title = input.Bytes(64);
    picture.subtitle = input.Bytes(64);
    picture.units = input.Bytes(16);
    picture.lookEvery = input.Byte() % 4;
    if (input.Byte() % 2 == 0) {
        picture.model = Point(input);
    }
    const size_t samples = input.Byte();
    for (size_t index = 0; index < samples && !input.empty(); ++index) {
        pathplot::PathSample sample;
        sample.eye = Point(input);
        if (input.Byte() % 2 == 0) {
            sample.target = Point(input);
        }
        picture.samples.push_back(sample);
    }
    const std::string svg = pathplot::RenderSvg(picture);
    if (!ReadsAsXmlText(svg) || svg.rfind("</svg>\n") != svg.size() - 7) {
        std::abort();
    }
    // Without the texts, any nan or inf left would be a coordinate.
    picture.title = picture.subtitle = picture.units = "";
    const std::string drawing = pathplot::RenderSvg(picture);
    if (drawing.find("nan") != std::string::npos || drawing.find("inf") != std::string::npos) {
        std::abort();
    }
    return 0;
}
