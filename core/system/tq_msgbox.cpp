/*
 * Wraps the dialog backend in typed calls that take and return library strings and colours. The
 * message boxes differ in the button set and icon they name, and the questions reduce the
 * backend's numeric answer to a bool. questionBox only picks one of the three question boxes,
 * while the colour picker converts to bytes and back around its call.
 */
#include "core/system/tq_msgbox.h"

#include "core/system/tq_dialog_backend.h"

#include <cmath>

namespace tq::os {

namespace impl {

void colorToBytes(math::RgbT<double> const& color, unsigned char bytes[3])
{
    // 0.5 gives 127.5 and is stored as 128, which reads back as 128/255, about 0.502; the trip
    // through bytes is not exact.
    for (int i = 0; i < 3; ++i)
        bytes[i] = static_cast<unsigned char>(std::llround(color[i] * 255.0) & 0xFF);
}

// Every byte is scaled, the darkest ones included: bytes of 0 and 1 are byte
// values like any other, and 1 means 1/255, not full intensity.
math::RgbT<double> bytesToColor(unsigned char const bytes[3])
{
    return math::RgbT<double>{{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0}};
}

} // namespace impl

namespace {

int button(bool yes) { return yes ? 1 : 0; }

} // namespace

void beep() { dialog::tinyfd_beep(); }

void infoBox(String title, String message) { dialog::tinyfd_messageBox(title.buf(), message.buf(), "ok", "info", 1); }

void warningBox(String title, String message)
{
    dialog::tinyfd_messageBox(title.buf(), message.buf(), "ok", "warning", 1);
}

void errorBox(String title, String message) { dialog::tinyfd_messageBox(title.buf(), message.buf(), "ok", "error", 1); }

bool okCancelBox(String title, String message, bool defaultOk)
{
    return dialog::tinyfd_messageBox(title.buf(), message.buf(), "okcancel", "question", button(defaultOk)) == 1;
}

bool yesNoBox(String title, String message, bool defaultYes)
{
    return dialog::tinyfd_messageBox(title.buf(), message.buf(), "yesno", "question", button(defaultYes)) == 1;
}

bool yesNoCancelBox(String title, String message, bool defaultYes, bool* cancelled)
{
    // 1 is Yes and 0 is Cancel; another answer counts as No. Without the cancelled pointer, No and
    // Cancel both come back as plain false.
    int const answer =
        dialog::tinyfd_messageBox(title.buf(), message.buf(), "yesnocancel", "question", button(defaultYes));
    if (cancelled)
        *cancelled = answer == 0;
    return answer == 1;
}

bool questionBox(String title, String message, DialogType type, bool defaultYes, bool* cancelled)
{
    // Only the last case passes cancelled on, so a caller that reads it after another type must
    // have set it beforehand.
    switch (type) {
    case DialogType::OkCancel:
        return okCancelBox(title, message, defaultYes);
    case DialogType::YesNo:
        return yesNoBox(title, message, defaultYes);
    case DialogType::YesNoCancel:
        return yesNoCancelBox(title, message, defaultYes, cancelled);
    }
    return false;
}

String inputBox(String title, String message, String defaultInput)
{
    dialog::Reply const reply = dialog::tinyfd_inputBox(title.buf(), message.buf(), defaultInput.buf());
    // Confirming an empty field and cancelling give the same empty result.
    return reply ? String(reply->c_str()) : String();
}

math::RgbT<double> chooseColor(String title, math::RgbT<double> color)
{
    unsigned char offered[3];
    impl::colorToBytes(color, offered);
    unsigned char picked[3] = {0, 0, 0};
    // Returning the argument rather than the offered bytes keeps a cancelled colour free of
    // rounding.
    if (!dialog::tinyfd_colorChooser(title.buf(), nullptr, offered, picked))
        return color;
    return impl::bytesToColor(picked);
}

} // namespace tq::os
