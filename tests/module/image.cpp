/*
 * Reads a screenshot from a binary PPM file and answers questions about its colours. read fills
 * the pixel buffer and notes at which window coordinates it starts. The queries over an area clip
 * it to the pixels held before they call at(), which checks no range itself, so an area outside
 * the picture simply holds no pixels.
 */
#include "image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lz3host {

namespace {

// The next header number, after whitespace and comments.
bool headerNumber(std::FILE* file, int& value)
{
    int c = std::fgetc(file);
    for (;;)
    {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = std::fgetc(file);
        if (c != '#')
            break;
        // Stops on the line end, which the next round skips as whitespace. At the end of the file
        // the digit test below fails.
        while (c != '\n' && c != EOF)
            c = std::fgetc(file);
    }
    if (c < '0' || c > '9')
        return false;
    value = 0;
    while (c >= '0' && c <= '9')
    {
        value = value * 10 + (c - '0');
        // Checked after every digit, so the multiplication by ten cannot overflow an int.
        if (value > 1 << 20)
            return false;
        c = std::fgetc(file);
    }
    return true;  // the single whitespace after the number has been read
}

} // namespace

bool Image::read(const std::string& path, std::string& error, int originX, int originY)
{
    x0 = originX;
    y0 = originY;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
    {
        error = "cannot open " + path;
        return false;
    }
    int maxval = 0;
    // The operands run from left to right and consume the file in header order: magic, width,
    // height, maximum. After the last one the file stands at the first pixel byte.
    if (std::fgetc(file.get()) != 'P' || std::fgetc(file.get()) != '6' || !headerNumber(file.get(), w) ||
        !headerNumber(file.get(), h) || !headerNumber(file.get(), maxval) || maxval != 255 || w <= 0 || h <= 0)
    {
        error = path + " is not an 8-bit binary PPM image";
        return false;
    }
    rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    if (std::fread(rgb.data(), 1, rgb.size(), file.get()) != rgb.size())
    {
        error = path + " ends before its pixels do";
        return false;
    }
    return true;
}

Rgb Image::at(int x, int y) const
{
    // With the origin at 1, 1 and 499 columns, the pixel 3, 2 is row 1, column 2 of the buffer:
    // (499 + 2) * 3 = 1503.
    const size_t i = (static_cast<size_t>(y - y0) * static_cast<size_t>(w) + static_cast<size_t>(x - x0)) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

Area Image::clip(const Area& area) const
{
    const int left = std::max(area.x, x0), top = std::max(area.y, y0);
    // width() and height() include the origin, so both limits are window coordinates. Without an
    // overlap the size becomes 0, not negative, and the callers' loops do not run.
    const int right = std::min(area.x + area.width, width()), bottom = std::min(area.y + area.height, height());
    return Area{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

int Image::pixels(const Area& area) const
{
    const Area a = clip(area);
    return a.width * a.height;
}

int Image::count(const Area& area, Rgb colour, int tolerance) const
{
    const Area a = clip(area);
    int n = 0;
    for (int y = a.y; y < a.y + a.height; ++y)
        for (int x = a.x; x < a.x + a.width; ++x)
        {
            const Rgb p = at(x, y);
            n += std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
                 std::abs(p.b - colour.b) <= tolerance;
        }
    return n;
}

int Image::rightmostInk(const Area& area, Rgb background, int tolerance) const
{
    const Area a = clip(area);
    // Columns are searched from the right, so the first hit is the answer.
    for (int x = a.x + a.width - 1; x >= a.x; --x)
        for (int y = a.y; y < a.y + a.height; ++y)
        {
            const Rgb p = at(x, y);
            if (std::abs(p.r - background.r) > tolerance || std::abs(p.g - background.g) > tolerance ||
                std::abs(p.b - background.b) > tolerance)
                return x;
        }
    return -1;
}

} // namespace lz3host
