#pragma once

// Simple modal dialogs for tools and hosts: a beep, information, warning and
// error boxes, questions, a one-line text input and a colour picker. Each
// blocks the calling thread until the user closes it. A dialog that cannot be
// shown (no desktop) answers as a cancelled one. The library itself never
// opens one.

#include "core/tq_export.h"
#include "core/math/tq_math_color.h"
#include "core/text/tq_string.h"

namespace tq::os {

enum class DialogType : int {
    OkCancel = 0,
    YesNo = 1,
    YesNoCancel = 2,
};

TQ_API void beep();

TQ_API void infoBox(String title, String message);
TQ_API void warningBox(String title, String message);
TQ_API void errorBox(String title, String message);

// True when OK (Yes) was chosen. The flag picks the button that has the focus.
TQ_API bool okCancelBox(String title, String message, bool defaultOk);
TQ_API bool yesNoBox(String title, String message, bool defaultYes);
// True for Yes; cancelled, when given, tells Cancel from No.
TQ_API bool yesNoCancelBox(String title, String message, bool defaultYes, bool* cancelled = nullptr);
// One of the three boxes above by type; cancelled is written for YesNoCancel
// only. Another type shows nothing and answers false.
TQ_API bool questionBox(String title, String message, DialogType type, bool defaultYes, bool* cancelled = nullptr);

// The entered text; empty when the box is cancelled.
TQ_API String inputBox(String title, String message, String defaultInput);

// The picked colour (components 0..1), or color itself, exactly, when the
// picker is cancelled.
TQ_API math::RgbT<double> chooseColor(String title, math::RgbT<double> color);

namespace impl {

// The picker works on bytes: each component times 255, rounded half away
// from zero, low 8 bits kept.
void colorToBytes(math::RgbT<double> const& color, unsigned char bytes[3]);
math::RgbT<double> bytesToColor(unsigned char const bytes[3]);

} // namespace impl

} // namespace tq::os
