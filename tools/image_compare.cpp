// Image statistics for comparing renders: the mean of each colour channel and
// of all three, and, given a reference, the relative RMS error against it,
// sqrt(sum (a - r)^2 / sum r^2) over every pixel and colour channel.
//
//   image_compare IMAGE [REFERENCE]
//
// prints "mean M r R g G b B" and, with a reference, "error E" on a second
// line and "clamped-error C" on a third: the same error with both images'
// values clamped to [0, 1] first, the range a display shows, so that a few
// very bright pixels (fireflies) do not decide it alone. A fourth line,
// "worst-pixel X Y share S", names the pixel that holds the largest part of
// the unclamped squared difference and that part: near 1, one pixel's luck
// decides the error. Any format OpenImageIO reads; 8-bit files with an sRGB transfer are
// decoded to linear values first, so a PNG and a linear float image of the
// same render agree. Exit status 1 on an unreadable file or a size mismatch.

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// The largest value a display shows; only values above it are clamped.
constexpr float kDisplayWhite = 1.0f;

struct Pixels {
    int width = 0;
    int height = 0;
    // Three linear values per pixel, rows top to bottom.
    std::vector<float> rgb;
};

bool isSrgbEncoded(OIIO::ImageSpec const& spec)
{
    std::string const space = spec.get_string_attribute("oiio:ColorSpace");
    bool const integer =
        spec.format.basetype == OIIO::TypeDesc::UINT8 || spec.format.basetype == OIIO::TypeDesc::UINT16;
    bool const srgb = space.find("sRGB") != std::string::npos || space.find("srgb") != std::string::npos;
    return integer && (space.empty() || srgb);
}

float srgbToLinear(float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

bool load(char const* path, Pixels& out)
{
    OIIO::ImageBuf image(path);
    if (!image.read(0, 0, true, OIIO::TypeDesc::FLOAT)) {
        std::fprintf(stderr, "image_compare: cannot read %s: %s\n", path, image.geterror().c_str());
        return false;
    }
    OIIO::ImageSpec const& spec = image.spec();
    if (spec.nchannels < 1) {
        std::fprintf(stderr, "image_compare: %s has no channels\n", path);
        return false;
    }
    bool const decode = isSrgbEncoded(image.nativespec());
    out.width = spec.width;
    out.height = spec.height;
    out.rgb.assign(static_cast<std::size_t>(spec.width) * spec.height * 3, 0.f);
    std::vector<float> row(static_cast<std::size_t>(spec.width) * spec.nchannels);
    for (int y = 0; y < spec.height; ++y) {
        OIIO::ROI const roi(spec.x, spec.x + spec.width, spec.y + y, spec.y + y + 1, 0, 1, 0, spec.nchannels);
        image.get_pixels(roi, OIIO::TypeDesc::FLOAT, row.data());
        for (int x = 0; x < spec.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                float v = row[static_cast<std::size_t>(x) * spec.nchannels + (c < spec.nchannels ? c : 0)];
                if (decode)
                    v = srgbToLinear(v);
                out.rgb[(static_cast<std::size_t>(y) * spec.width + x) * 3 + c] = v;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: image_compare IMAGE [REFERENCE]\n");
        return 2;
    }
    Pixels image;
    if (!load(argv[1], image))
        return 1;

    double sums[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        sums[i % 3] += image.rgb[i];
    double const pixels = static_cast<double>(image.width) * image.height;
    double const r = sums[0] / pixels, g = sums[1] / pixels, b = sums[2] / pixels;
    std::printf("mean %.6f r %.6f g %.6f b %.6f\n", (r + g + b) / 3.0, r, g, b);

    if (argc == 3) {
        Pixels reference;
        if (!load(argv[2], reference))
            return 1;
        if (reference.width != image.width || reference.height != image.height) {
            std::fprintf(stderr, "image_compare: %s is %dx%d, %s is %dx%d\n", argv[1], image.width, image.height,
                         argv[2], reference.width, reference.height);
            return 1;
        }
        auto error = [&](float limit) {
            double difference = 0.0, energy = 0.0;
            for (std::size_t i = 0; i < image.rgb.size(); ++i) {
                double const a = std::min(image.rgb[i], limit);
                double const r = std::min(reference.rgb[i], limit);
                difference += (a - r) * (a - r);
                energy += r * r;
            }
            return energy > 0.0 ? std::sqrt(difference / energy) : 0.0;
        };
        std::printf("error %.6f\n", error(std::numeric_limits<float>::infinity()));
        std::printf("clamped-error %.6f\n", error(kDisplayWhite));

        double total = 0.0, worst = 0.0;
        std::size_t worstPixel = 0;
        for (std::size_t p = 0; p * 3 < image.rgb.size(); ++p) {
            double difference = 0.0;
            for (std::size_t c = 0; c < 3; ++c) {
                double const d = double(image.rgb[p * 3 + c]) - reference.rgb[p * 3 + c];
                difference += d * d;
            }
            total += difference;
            if (difference > worst) {
                worst = difference;
                worstPixel = p;
            }
        }
        std::size_t const width = static_cast<std::size_t>(image.width);
        std::printf("worst-pixel %zu %zu share %.6f\n", worstPixel % width, worstPixel / width,
                    total > 0.0 ? worst / total : 0.0);
    }
    return 0;
}
