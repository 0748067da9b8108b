// Image statistics for comparing renders: the mean of each colour channel and
// of all three, and, given a reference, the relative RMS error against it,
// sqrt(sum (a - r)^2 / sum r^2) over every pixel and colour channel.
//
//   image_compare [--shift DX DY] [--margin M] IMAGE [REFERENCE]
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
//
// The comparison can be made against a reference rendered with its view
// moved by whole pixels (a lens shift of a whole number of pixels): with
// --shift DX DY, the image's pixel (x, y) shows the reference's pixel
// (x + DX, y + DY). With --margin M only reference pixels at least M pixels
// from every edge count, so that renders shifted by up to M pixels and
// unshifted ones are all measured over the same part of the view. Both
// touch the error lines alone; the mean is always the whole image's.

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct Options {
    int shiftX = 0;
    int shiftY = 0;
    int margin = 0;
    char const* image = nullptr;
    char const* reference = nullptr;
};

bool parseInt(char const* text, int& out)
{
    char* end = nullptr;
    long const value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < -(1L << 20) || value > (1L << 20))
        return false;
    out = static_cast<int>(value);
    return true;
}

bool parse(int argc, char** argv, Options& options)
{
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string const flag = argv[i];
        if (flag == "--shift" && i + 2 < argc) {
            if (!parseInt(argv[i + 1], options.shiftX) || !parseInt(argv[i + 2], options.shiftY))
                return false;
            i += 2;
        } else if (flag == "--margin" && i + 1 < argc) {
            if (!parseInt(argv[i + 1], options.margin) || options.margin < 0)
                return false;
            i += 1;
        } else {
            return false;
        }
    }
    int const files = argc - i;
    if (files != 1 && files != 2)
        return false;
    options.image = argv[i];
    options.reference = files == 2 ? argv[i + 1] : nullptr;
    return true;
}

// The pairs of values compared: the reference's pixels inside the margin,
// each with the image's pixel that shows it.
struct Pairs {
    std::vector<float> image;
    std::vector<float> reference;
    // The reference pixel of each pair of three values.
    std::vector<std::size_t> pixel;
};

bool pairUp(Pixels const& image, Pixels const& reference, Options const& options, Pairs& out)
{
    int const width = reference.width, height = reference.height;
    for (int y = options.margin; y < height - options.margin; ++y) {
        for (int x = options.margin; x < width - options.margin; ++x) {
            int const ix = x - options.shiftX, iy = y - options.shiftY;
            if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height)
                return false;
            std::size_t const r = static_cast<std::size_t>(y) * width + x;
            std::size_t const a = static_cast<std::size_t>(iy) * image.width + ix;
            for (std::size_t c = 0; c < 3; ++c) {
                out.image.push_back(image.rgb[a * 3 + c]);
                out.reference.push_back(reference.rgb[r * 3 + c]);
            }
            out.pixel.push_back(r);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: image_compare [--shift DX DY] [--margin M] IMAGE [REFERENCE]\n");
        return 2;
    }
    Pixels image;
    if (!load(options.image, image))
        return 1;

    double sums[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        sums[i % 3] += image.rgb[i];
    double const pixels = static_cast<double>(image.width) * image.height;
    double const r = sums[0] / pixels, g = sums[1] / pixels, b = sums[2] / pixels;
    std::printf("mean %.6f r %.6f g %.6f b %.6f\n", (r + g + b) / 3.0, r, g, b);

    if (options.reference) {
        Pixels reference;
        if (!load(options.reference, reference))
            return 1;
        if (reference.width != image.width || reference.height != image.height) {
            std::fprintf(stderr, "image_compare: %s is %dx%d, %s is %dx%d\n", options.image, image.width,
                         image.height, options.reference, reference.width, reference.height);
            return 1;
        }
        Pairs pairs;
        if (!pairUp(image, reference, options, pairs)) {
            std::fprintf(stderr, "image_compare: a shift of %d, %d pixels takes the compared part of %s "
                         "past the image's edge: give a margin of at least the shift\n",
                         options.shiftX, options.shiftY, options.reference);
            return 1;
        }
        auto error = [&](float limit) {
            double difference = 0.0, energy = 0.0;
            for (std::size_t i = 0; i < pairs.image.size(); ++i) {
                double const a = std::min(pairs.image[i], limit);
                double const r = std::min(pairs.reference[i], limit);
                difference += (a - r) * (a - r);
                energy += r * r;
            }
            return energy > 0.0 ? std::sqrt(difference / energy) : 0.0;
        };
        std::printf("error %.6f\n", error(std::numeric_limits<float>::infinity()));
        std::printf("clamped-error %.6f\n", error(kDisplayWhite));

        double total = 0.0, worst = 0.0;
        std::size_t worstPixel = 0;
        for (std::size_t p = 0; p < pairs.pixel.size(); ++p) {
            double difference = 0.0;
            for (std::size_t c = 0; c < 3; ++c) {
                double const d = double(pairs.image[p * 3 + c]) - pairs.reference[p * 3 + c];
                difference += d * d;
            }
            total += difference;
            if (difference > worst) {
                worst = difference;
                worstPixel = pairs.pixel[p];
            }
        }
        // The worst pixel is named in the reference's coordinates.
        std::size_t const width = static_cast<std::size_t>(reference.width);
        std::printf("worst-pixel %zu %zu share %.6f\n", worstPixel % width, worstPixel / width,
                    total > 0.0 ? worst / total : 0.0);
    }
    return 0;
}
