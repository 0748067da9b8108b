// File-path nodes: nodes whose String inputs "dir", "file" and "ext" hold the
// location of a file. A change of location is one undo step with one batch
// of change events, however many of the three inputs it touches.

#include "quelt_sdk/model/node.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/interfaces/scene.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;

namespace {

// The text of an input as stored, without evaluating a connection; empty
// when it cannot be read as text.
String storedText(IInput* input)
{
    String text;
    return input->getString(text, false, nullptr) ? text : String();
}

// The file name as shown in undo descriptions: stem and extension, or
// nothing when there is no stem.
String fileName(String const& file, String const& ext)
{
    return file.isEmpty() ? String() : file + ext;
}

} // namespace

bool Node::isPath() const
{
    return hasInputNamed(String("dir"), AttrType::String) && hasInputNamed(String("file"), AttrType::String) &&
           hasInputNamed(String("ext"), AttrType::String);
}

bool Node::setPath(String path)
{
    ::tq::Path const parsed(path, true);
    return setPathByParts(parsed.dir(), parsed.file(false), parsed.ext(true));
}

bool Node::setPathByParts(String dir, String file, String ext)
{
    if (!isPath())
        return false;
    if (!ext.isEmpty() && ext[0] != '.')
        ext = String(".") + ext;
    if (file.isEmpty())
        ext = String();

    IInput* const dirInput = inputNamed(String("dir"));
    IInput* const fileInput = inputNamed(String("file"));
    IInput* const extInput = inputNamed(String("ext"));
    String const oldDir = storedText(dirInput);
    String const oldFile = storedText(fileInput);
    String const oldExt = storedText(extInput);
    // Setting the same location again must not dirty the scene or leave an
    // empty undo step.
    if (oldDir == dir && oldFile == file && oldExt == ext)
        return true;

    interfaces::IScene* const owner = scene(false);
    if (owner) {
        owner->pushUndoGroup();
        owner->pushEventGroup();
    }
    // The first refusal stops the sequence; what was set before it stays set
    // and forms the undo step.
    bool const ok = dirInput->setString(dir) && fileInput->setString(file) && extInput->setString(ext);
    if (owner) {
        owner->popEventGroup();
        String const who = label(String("auto"));
        owner->popUndoGroup(String::format("%s = %s", who.buf(), fileName(file, ext).buf()),
                            String::format("%s = %s", who.buf(), fileName(oldFile, oldExt).buf()));
    }
    return ok;
}

} // namespace tq::quelt_sdk::impl
