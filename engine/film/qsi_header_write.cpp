// The writer of the render-state file header, field by field in file order.

#include "engine/film/qsi_header.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt {

namespace {

// Returns false so that a failed write can report and leave in one statement; a null `error` just
// drops the reason.
bool fail(String* error, char const* reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool QsiHeader::hasPreview() const
{
    // The product in 32 bits, as the reader sizes the pixels it expects.
    std::uint32_t const bytes = previewXRes * previewYRes * 3u;
    // For example, a 100 x 50 preview must hold exactly 15000 bytes, three per pixel.
    return previewXRes != 0 && previewYRes != 0 && preview.size() == bytes;
}

// A failure leaves the fields written so far in the file, so a false result means a partial
// header.
bool QsiHeader::write(quelt_sdk::Node pass, File& file, String* error)
{
    if (error)
        *error = "";
    // Reset first, so that an id from an earlier read or write does not survive for another kind
    // of pass.
    idSolver = 0;
    if (pass.isTypeOf(String("beautyPass")))
        idSolver = pass.findInput(String("solver")).asString(true).hash();

    if (!file.write('Q') || !file.write('S') || !file.write('I'))
        return fail(error, "failed to write QSI ID.");
    // The constant goes out, not the record's own version: a header read from an older file is
    // saved as version 7, and the body after it has to follow that layout.
    if (!file.write(kQsiWriteVersion))
        return fail(error, "failed to write QSI version.");
    // The casts here and below fix the type handed to write, so the stored width does not hang on
    // how the field is declared.
    if (!file.write(static_cast<unsigned long long>(sceneHash)))
        return fail(error, "failed to write sceneHash.");
    if (!file.write(static_cast<unsigned long long>(iterations)))
        return fail(error, "failed to write iterations.");

    // Decided once for sizes and pixels together. When the preview does not fit its sizes, 0 x 0
    // is written and no pixel block follows, while the members keep their values.
    bool const withPreview = hasPreview();
    unsigned int const pw = withPreview ? previewXRes : 0u;
    unsigned int const ph = withPreview ? previewYRes : 0u;
    if (!file.write(pw) || !file.write(ph))
        return fail(error, "failed to write preview resolution.");
    if (withPreview && !file.write(preview, Compression::Zlib))
        return fail(error, "failed to write preview buffer.");

    if (!file.write(static_cast<unsigned int>(xRes)) || !file.write(static_cast<unsigned int>(yRes)))
        return fail(error, "failed to write QSI resolution.");
    if (!file.write(samplingFactor))
        return fail(error, "failed to write samplingFactor.");
    if (!file.write(sharpness))
        return fail(error, "failed to write sharpness.");
    if (!file.write(static_cast<unsigned int>(flags)))
        return fail(error, "failed to write flags.");
    // A non-zero count makes checkQsi expect a host list and a host seconds block of 8 bytes per
    // host, first in the body.
    if (!file.write(static_cast<unsigned int>(numHosts)))
        return fail(error, "failed to write num hosts.");
    if (!file.write(static_cast<unsigned long long>(idSolver)))
        return fail(error, "failed to write idSolver.");
    return true;
}

} // namespace tq::quelt
