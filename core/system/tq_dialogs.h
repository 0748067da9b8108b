#pragma once

// File and folder dialogs of the desktop, for hosts: choose a file or several
// files to open, a folder, or a file name to save to. Each call blocks until
// the user closes the dialog; a cancelled dialog, or one that cannot be shown,
// gives an empty answer. Nothing is logged. The library itself never opens one.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <optional>
#include <string>

namespace tq::fs {

enum class DialogType : int {
    Open = 0,   // existing files
    Save = 1,   // a file name to save to
    Folder = 2, // a folder
};

// exts: the extensions the filter admits, as "png", ".png" or a pattern
// ("*.png", "*"); filterDesc: the filter's text, the extensions are added to it.
TQ_API String browseFile(String title, String defaultPath, String filterDesc, StringVector exts);
// The chosen paths in the order the dialog gives them.
TQ_API StringVector browseFiles(String title, String defaultPath, String filterDesc, StringVector exts);
TQ_API String saveFile(String title, String defaultPath, String filterDesc, StringVector exts);
TQ_API String browseDir(String title, String defaultPath);

// The one path of the four: the dialog's answer split at every '|'. An empty
// list for a cancel and for a type outside the three.
StringVector fsDialog(DialogType type, bool multiple, String title, String defaultPath, String filterDesc,
                      StringVector exts);

namespace impl {

// "Images (png, .jpg)" for "Images" and [png, .jpg]; desc itself for no extensions.
String filterDescription(String const& desc, StringVector const& exts);
// One pattern per extension, in order: png, .png and *.png all give *.png.
StringVector filterPatterns(StringVector const& exts);
// The answer's paths; none for no answer or an empty one. A path that itself
// holds a '|' is split too: the answer cannot tell it from a separator.
StringVector splitReply(std::optional<std::string> const& reply);

} // namespace impl

} // namespace tq::fs
