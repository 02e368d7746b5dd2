// A screenshot as the harness reads it: 8-bit RGB pixels from a binary PPM (P6) file,
// as ImageMagick's import writes it. Coordinates are the window's; a window that lies
// partly above or left of the screen is captured without those rows and columns
// (`originX`, `originY`), which then hold no pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lz3host {

struct Rgb
{
    int r, g, b;
};

struct Area
{
    int x, y, width, height;
};

class Image
{
public:
    // False, with `error` set, when the file is not a P6 image of 8-bit samples.
    bool read(const std::string& path, std::string& error, int originX = 0, int originY = 0);

    // The window's size.
    int width() const { return x0 + w; }
    int height() const { return y0 + h; }
    Rgb at(int x, int y) const;

    // Pixels of `area` (clipped to the image) within `tolerance` of `colour` in every
    // channel, and how many the clipped area holds.
    int count(const Area& area, Rgb colour, int tolerance = 2) const;
    int pixels(const Area& area) const;
    // The rightmost column of `area` holding a pixel farther than `tolerance` from
    // `background` in some channel; -1 when there is none.
    int rightmostInk(const Area& area, Rgb background, int tolerance = 24) const;

private:
    Area clip(const Area& area) const;

    int x0 = 0, y0 = 0;  // window coordinates of the first pixel
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

} // namespace lz3host
