#include "core/system/tq_dialogs.h"

#include "core/system/tq_dialog_backend.h"

#include <vector>

namespace tq::fs {

namespace impl {

String filterDescription(String const& desc, StringVector const& exts)
{
    if (exts.empty())
        return desc;
    return desc + " (" + exts.join(", ") + ")";
}

StringVector filterPatterns(StringVector const& exts)
{
    StringVector patterns;
    for (String const& ext : exts) {
        if (ext[0] == '*')
            patterns.push_back(ext);
        else if (ext[0] == '.')
            patterns.push_back(String("*") + ext);
        else
            patterns.push_back(String("*.") + ext);
    }
    return patterns;
}

StringVector splitReply(std::optional<std::string> const& reply)
{
    String const text = reply ? String(reply->c_str()) : String();
    return text.split('|', true, false);
}

} // namespace impl

StringVector fsDialog(DialogType type, bool multiple, String title, String defaultPath, String filterDesc,
                      StringVector exts)
{
    String const description = impl::filterDescription(filterDesc, exts);
    // The texts stay alive until the dialog has answered.
    StringVector const patterns = impl::filterPatterns(exts);
    std::vector<char const*> patternTexts;
    for (String const& p : patterns)
        patternTexts.push_back(p.buf());
    int const count = static_cast<int>(patternTexts.size());
    char const* const* list = patternTexts.empty() ? nullptr : patternTexts.data();

    dialog::Reply reply;
    switch (type) {
    case DialogType::Open:
        reply = dialog::tinyfd_openFileDialog(title.buf(), defaultPath.buf(), count, list, description.buf(),
                                              multiple ? 1 : 0);
        break;
    case DialogType::Save:
        reply = dialog::tinyfd_saveFileDialog(title.buf(), defaultPath.buf(), count, list, description.buf());
        break;
    case DialogType::Folder:
        reply = dialog::tinyfd_selectFolderDialog(title.buf(), defaultPath.buf());
        break;
    }
    return impl::splitReply(reply);
}

String browseFile(String title, String defaultPath, String filterDesc, StringVector exts)
{
    return fsDialog(DialogType::Open, false, title, defaultPath, filterDesc, exts)[0];
}

StringVector browseFiles(String title, String defaultPath, String filterDesc, StringVector exts)
{
    return fsDialog(DialogType::Open, true, title, defaultPath, filterDesc, exts);
}

String saveFile(String title, String defaultPath, String filterDesc, StringVector exts)
{
    return fsDialog(DialogType::Save, false, title, defaultPath, filterDesc, exts)[0];
}

String browseDir(String title, String defaultPath)
{
    return fsDialog(DialogType::Folder, false, title, defaultPath, String(), StringVector())[0];
}

} // namespace tq::fs
