// The image-file cache: lookups under one lock, file reads and colour
// conversion outside it, and the once-per-file report of read errors.

#include "engine/images/image_file_system.h"

#include "core/containers/tq_hashmap.h"
#include "core/io/image_read_limits.h"
#include "core/system/tq_logging.h"
#include "engine/images/image_file_input.h"
#include "quelt_sdk/colour/colorconfig.h"

#include <cfenv>
#include <limits>
#include <memory>
#include <string>

namespace tq::quelt {

namespace {

std::mutex s_oiioErrorMutex;
ds::HashMap<String, String> s_oiioErrors;

// Each file's first read error is logged; later ones of the same file are not.
void reportOiioError(String path, String message)
{
    if (message.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(s_oiioErrorMutex);
    if (s_oiioErrors.findNode(path) != nullptr)
        return;
    s_oiioErrors.set(path, message);
    logError("OIIO error: %s [%s]", message.buf(), path.buf());
}

// The floating-point environment of the calling thread, held for a load and
// given back however it ends.
class FloatEnvironment {
public:
    FloatEnvironment() { std::feholdexcept(&m_saved); }
    ~FloatEnvironment() { std::fesetenv(&m_saved); }
    FloatEnvironment(FloatEnvironment const&) = delete;
    FloatEnvironment& operator=(FloatEnvironment const&) = delete;

private:
    std::fenv_t m_saved;
};

void toLinear(Image& image, String const& path, imageio::FileSpec const& spec)
{
    String colorSpace(spec.colorSpace.c_str());
    if (colorSpace.isEmpty())
        colorSpace = quelt_sdk::ColorConfig::parseColorSpace(path, true);
    if (colorSpace.compareNoCase(String("linear")) == 0)
        return;
    imageio::ImageIo* const io = imageio::imageIo();
    imageio::ProcessorHandle const processor =
        io != nullptr ? io->processor(imageio::Config::Default, colorSpace.buf(), "linear") : nullptr;
    if (!processor) {
        logError("Cannot convert from '%s' to '%s.", colorSpace.buf(), "linear");
        return;
    }
    imageio::Pixels const pixels{image.data.data, int(image.size.x), int(image.size.y),
                                 int(Image::channelCount(image.type)), imageio::PixelType::Float};
    std::string error;
    io->convert(*processor, pixels, pixels, error);
    if (!error.empty())
        logError("Conversion from '%s' to '%s' failed: %s", colorSpace.buf(), "linear", error.c_str());
}

struct Decoded {
    std::unique_ptr<Image> image;
    imageio::FileSpec spec;
};

// Reads the whole file as floats. The declared size is checked when the
// file opens, before any pixel is decoded or stored.
ImageFileSystem::EnumResult decode(String const& key, Decoded& out)
{
    ImageFileInput in;
    if (!in.open(key)) {
        reportOiioError(key, in.error());
        return ImageFileSystem::CannotRead;
    }
    imageio::FileSpec const spec = in.spec();
    int const channels = spec.channels;
    Image::EnumTypeData type = Image::Float;
    // Grey with alpha is read as RGBA: the cache's images have one, three or
    // four channels, and such textures (cut-outs, decals) are common.
    bool const greyAlpha = channels == 2;
    if (channels == 3)
        type = Image::Float3;
    else if (channels == 4 || greyAlpha)
        type = Image::Float4;
    else if (channels != 1) {
        // Not reported here: a caller may read such a file another way and
        // use it, and a logged error would then be false. The caller gets
        // the file's description to say what it could not use.
        out.spec = spec;
        return ImageFileSystem::Unsupported;
    }
    std::uint64_t const values = std::uint64_t(spec.width) * std::uint64_t(spec.height) * std::uint64_t(channels);
    // The file's own size was held to the budget at open; grey with alpha is
    // held as four channels, twice what the file declares.
    int const held = int(Image::channelCount(type));
    if (String const problem =
            imageio::imageBudgetProblem(spec.width, spec.height, held, floatBytes(spec.width, spec.height, held));
        !problem.isEmpty()) {
        reportOiioError(key, problem);
        return ImageFileSystem::CannotRead;
    }
    auto image = std::make_unique<Image>();
    image->create(uint2{std::uint32_t(spec.width), std::uint32_t(spec.height)}, type);
    if (values > 0 && image->data.data == nullptr) {
        reportOiioError(key, String::format("Image too large: %llu values.", (unsigned long long)values));
        return ImageFileSystem::CannotRead;
    }
    if (values > 0 && greyAlpha) {
        // The pairs are read into the first half of the RGBA image and spread
        // from the last pixel back: pixel i's pair lies at 2i, at or before
        // the 4i it moves to, so no pair is overwritten before it is read.
        float* rgba = reinterpret_cast<float*>(image->data.data);
        if (!in.readFloats(channels, rgba)) {
            reportOiioError(key, in.error());
            return ImageFileSystem::CannotRead;
        }
        for (std::uint64_t i = values / 2; i-- > 0;) {
            float const grey = rgba[2 * i];
            float const alpha = rgba[2 * i + 1];
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey;
            rgba[4 * i + 3] = alpha;
        }
    } else if (values > 0 && !in.readFloats(channels, reinterpret_cast<float*>(image->data.data))) {
        reportOiioError(key, in.error());
        return ImageFileSystem::CannotRead;
    }
    in.close();
    out.image = std::move(image);
    out.spec = spec;
    return ImageFileSystem::Loaded;
}

} // namespace

void reportUnsupportedImage(String const& path, imageio::FileSpec const& spec)
{
    reportOiioError(Path(path, true).canonical(),
                    String::format("Unsupported %d-channel image.", spec.channels));
}

ImageFileSystem GlobalImageFileSystem;

ImageFileSystem::ImageFileSystem()
{
    hashTable.create(kBuckets);
}

ImageFileSystem::~ImageFileSystem()
{
    for (std::uint64_t b = 0; b < hashTable.size; ++b) {
        Vector<ImageEntry*, true>& entries = hashTable.data[b].entries;
        for (std::uint64_t i = 0; i < entries.size; ++i)
            delete entries.data[i];
    }
}

std::size_t ImageFileSystem::entryCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (std::uint64_t b = 0; b < hashTable.size; ++b)
        n += std::size_t(hashTable.data[b].entries.size);
    return n;
}

bool ImageFileSystem::read(ImageSmart& image, imageio::FileSpec& spec, EnumResult& result, String path,
                           bool toLinearSpace)
{
    spec = imageio::FileSpec();
    Path const file(path, true);
    if (!file.isFile()) {
        image.detach();
        result = NotFound;
        // A named pipe or a device is never handed to the image library.
        if (file.exists() && !file.isDir()) {
            reportOiioError(file.normalized(), String::format("The image file is %s.", file.whyNotFile().buf()));
            result = CannotOpen;
        }
        return false;
    }
    String const key = file.canonical();
    std::uint32_t const index = std::uint32_t(key.hash() % kBuckets);
    std::int64_t const mtime = file.mtime();

    // A hit attaches only to an image whose count is not 0: at 0 its last
    // release has decided to destroy it, and it counts as absent.
    Image* previous = nullptr;
    bool hit = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Vector<ImageEntry*, true>& entries = hashTable.data[index].entries;
        if (entries.data == nullptr) {
            if (entries.create(16))
                entries.size = 0;
        }
        for (std::uint64_t i = 0; i < entries.size && !hit; ++i) {
            ImageEntry const& entry = *entries.data[i];
            if (entry.image == nullptr || entry.path.mtime() != mtime || !(entry.path.canonical() == key))
                continue;
            if (image.image == entry.image) {
                hit = true;
            } else {
                std::uint32_t count = entry.image->refCount.load();
                while (count != 0 && !entry.image->refCount.compare_exchange_weak(count, count + 1)) {
                }
                if (count != 0) {
                    previous = image.image;
                    image.image = entry.image;
                    hit = true;
                }
            }
            if (hit)
                spec = entry.spec;
        }
    }
    if (hit) {
        ImageSmart old; // released outside the lock: a last release takes it
        old.image = previous;
        old.detach();
        result = Cached;
        return true;
    }

    FloatEnvironment const environment;
    Decoded decoded;
    EnumResult const decodedResult = decode(key, decoded);
    if (decodedResult != Loaded) {
        image.detach();
        if (decodedResult == Unsupported)
            spec = decoded.spec;
        result = decodedResult;
        return false;
    }
    if (toLinearSpace && decoded.image->size.x != 0 && decoded.image->size.y != 0) {
        toLinear(*decoded.image, path, decoded.spec);
        // A curve raising the largest finite value overflows: what was made
        // finite at the read stays so.
        Image& converted = *decoded.image;
        imageio::makeFinite(reinterpret_cast<float*>(converted.data.data),
                            std::uint64_t(converted.size.x) * converted.size.y * Image::channelCount(converted.type),
                            std::numeric_limits<float>::max());
    }
    Image* const fresh = decoded.image.release();
    image.attach(*this, *fresh, index);

    {
        std::lock_guard<std::mutex> lock(mutex);
        Vector<ImageEntry*, true>& entries = hashTable.data[index].entries;
        // The entry of an older version of the file, or of an image on its
        // way out, is reused; searched again here, as it may have gone.
        ImageEntry* reuse = nullptr;
        for (std::uint64_t i = 0; i < entries.size; ++i) {
            ImageEntry* entry = entries.data[i];
            if (!(entry->path.canonical() == key))
                continue;
            if (entry->image == nullptr || entry->path.mtime() != mtime || entry->image->refCount.load() == 0)
                reuse = entry;
        }
        if (reuse != nullptr) {
            reuse->path = file;
            reuse->image = fresh;
            reuse->spec = decoded.spec;
        } else if (ImageEntry** slot = entries.add()) {
            *slot = new ImageEntry{file, fresh, decoded.spec};
        }
    }
    spec = decoded.spec;
    result = Loaded;
    return true;
}

void ImageFileSystem::detachImage(Image const& image)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (image.hashIndex >= hashTable.size)
        return;
    Vector<ImageEntry*, true>& entries = hashTable.data[image.hashIndex].entries;
    for (std::uint64_t i = 0; i < entries.size; ++i) {
        if (entries.data[i]->image != &image)
            continue;
        ImageEntry* const removed = entries.data[i];
        entries.data[i] = entries.data[entries.size - 1];
        --entries.size;
        delete removed;
        return;
    }
}

void ImageSmart::attach(ImageFileSystem& fileSystem, Image& newImage, unsigned int hashIndex)
{
    newImage.fileSystem = &fileSystem;
    newImage.hashIndex = hashIndex;
    newImage.refCount.exchange(0);
    attach(newImage);
}

void ImageSmart::attach(Image& newImage)
{
    if (image == &newImage)
        return;
    detach();
    newImage.refCount.fetch_add(1);
    image = &newImage;
}

// The last release removes the cache's entry (under the cache's lock) before
// the image goes, so no lookup can reach a destroyed image.
void ImageSmart::detach()
{
    Image* const held = image;
    if (held == nullptr)
        return;
    image = nullptr;
    if (held->refCount.fetch_sub(1) != 1)
        return;
    if (held->fileSystem != nullptr)
        held->fileSystem->detachImage(*held);
    held->fileSystem = nullptr;
    delete held;
}

} // namespace tq::quelt
